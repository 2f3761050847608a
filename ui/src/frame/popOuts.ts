// Pop-out windows: opening one per kind (or bringing it to the front), and the main window's side of the
// events that keep them in step with its theme and active workspace. Served to a browser, a pop-out is a
// browser window of the same page.
import {
  createWindow,
  inDesktopWindow,
  onContextRequested,
  sendActiveContext,
  sendThemeChanged,
  windowLabels,
  windowSetFocus,
  windowUnminimize,
} from '../bridge/commands';
import { activeContextOf, popOutContext, popOutLabel, popOutUrl, sameContext, type ActiveContext, type PopOutKind } from '../logic/popOut';
import { workspaceSlug } from '../logic/workspaceSlug';
import { panelById } from '../panels/registry';
import type { Store, Snapshot } from '../state/store';

const ignore = () => undefined;

export function contextOf(snapshot: Snapshot): ActiveContext {
  return activeContextOf(snapshot.app.workspaces, snapshot.app.activeWorkspaceId, workspaceSlug);
}

// Served to a browser: the windows this page opened, by kind.
const browserWindows = new Map<PopOutKind, Window>();

export async function openPopOut(kind: PopOutKind, snapshot: Snapshot): Promise<void> {
  const label = popOutLabel(kind);
  const entry = panelById(kind).popOut;
  const url = popOutUrl(kind, popOutContext(kind, contextOf(snapshot)), snapshot.app.themeName);
  if (!inDesktopWindow()) {
    const open = browserWindows.get(kind);
    if (open && !open.closed) {
      open.focus();
      return;
    }
    const features = entry ? `popup,width=${entry.width},height=${entry.height}` : 'popup';
    const opened = window.open(new URL(url, window.location.href).href, label, features);
    if (opened) browserWindows.set(kind, opened);
    else console.error(`Failed to open ${label} pop-out`, 'the browser blocked the window');
    return;
  }
  try {
    const labels = await windowLabels();
    if (labels.includes(label)) {
      await windowUnminimize(label).catch(ignore);
      await windowSetFocus(label).catch(ignore);
      return;
    }
    await createWindow({
      label,
      url,
      title: entry?.title ?? 'Korvel',
      width: entry?.width ?? 900,
      height: entry?.height ?? 800,
      decorations: true,
      resizable: true,
      focus: true,
      center: true,
    });
  } catch (error) {
    console.error(`Failed to open ${label} pop-out`, error);
  }
}

// The main window tells every pop-out its active context whenever it changes and whenever one asks, and its
// theme whenever that changes.
export function installPopOutEvents(store: Store): () => void {
  let context = contextOf(store.getSnapshot());
  let theme = store.app.themeName;
  let workspaces = store.app.workspaces;
  let activeId = store.app.activeWorkspaceId;
  const stopStore = store.subscribe(() => {
    const snapshot = store.getSnapshot();
    // Most changes (busy flags, panels) touch neither.
    if (snapshot.app.workspaces !== workspaces || snapshot.app.activeWorkspaceId !== activeId) {
      workspaces = snapshot.app.workspaces;
      activeId = snapshot.app.activeWorkspaceId;
      const next = contextOf(snapshot);
      if (!sameContext(next, context)) {
        context = next;
        sendActiveContext(context);
      }
    }
    if (snapshot.app.themeName !== theme) {
      theme = snapshot.app.themeName;
      sendThemeChanged(theme);
    }
  });
  let stopRequests: (() => void) | null = null;
  let disposed = false;
  onContextRequested(() => sendActiveContext(context))
    .then((stop) => (disposed ? stop() : (stopRequests = stop)))
    .catch(ignore);
  return () => {
    disposed = true;
    stopStore();
    stopRequests?.();
  };
}
