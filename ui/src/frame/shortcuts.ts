// Global keyboard shortcuts of the main window. Listening in the capture phase puts them ahead of the
// terminal widget, which would otherwise take Ctrl+Shift+D and friends as input.
import { agentByKind } from '../agents/catalogue';
import type { Store } from '../state/store';

export type ShortcutAction = 'font-up' | 'font-down' | 'new-shell' | 'close-pane' | 'launcher';

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function shortcutFor(event: KeyLike): ShortcutAction | null {
  if (!(event.ctrlKey || event.metaKey) || event.altKey) return null;
  if (event.key === '+' || event.key === '=' || event.code === 'NumpadAdd') return 'font-up';
  if (event.key === '-' || event.key === '_' || event.code === 'NumpadSubtract') return 'font-down';
  if (!event.shiftKey) return null;
  switch (event.code) {
    case 'KeyD':
    case 'KeyT':
      return 'new-shell';
    case 'KeyW':
      return 'close-pane';
    case 'KeyN':
      return 'launcher';
    default:
      return null;
  }
}

export function installShortcuts(store: Store): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (store.ui.launcherOpen || store.ui.previousSession) return;
    const action = shortcutFor(event);
    if (!action) return;
    // A focused canvas zooms itself with these keys.
    if ((action === 'font-up' || action === 'font-down') && event.target instanceof Element && event.target.closest('[data-zoom-keys]')) return;
    event.preventDefault();
    event.stopPropagation();
    const workspace = store.activeWorkspace();
    switch (action) {
      case 'font-up':
        store.changeFontSize(1);
        break;
      case 'font-down':
        store.changeFontSize(-1);
        break;
      case 'new-shell':
        if (workspace) store.openPane(workspace.id, agentByKind('shell'));
        break;
      case 'close-pane':
        store.closeActivePane();
        break;
      case 'launcher':
        store.openLauncher('append');
        break;
    }
  };
  window.addEventListener('keydown', onKey, true);
  return () => window.removeEventListener('keydown', onKey, true);
}
