// Files dragged onto the desktop window arrive as paths from the host ("korvel://drag-drop"), not as page
// drag events. One listener serves every pane; it runs while at least one pane view is mounted.
import type { UnlistenFn } from '../bridge';
import { onNativeDrag, type NativeDragPayload } from '../bridge/commands';
import { pathsAsInput } from '../logic/dropPaths';
import { insertIntoPane } from './registry';

const HIGHLIGHT = 'data-drop-active';
let users = 0;
let unlisten: Promise<UnlistenFn> | null = null;
let highlighted: Element | null = null;

function targetAt(position: NativeDragPayload['position']): Element | null {
  const x = Number(position?.x);
  const y = Number(position?.y);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const ratio = window.devicePixelRatio || 1;
  const hit = document.elementFromPoint(x / ratio, y / ratio);
  return hit?.closest('[data-terminal-id], [data-card-id]') ?? null;
}

// A canvas card is hit by its frame; its pane is the terminal inside it.
function paneIdOf(target: Element): string | null {
  const own = target.getAttribute('data-terminal-id');
  if (own) return own;
  return target.querySelector('[data-terminal-id]')?.getAttribute('data-terminal-id') ?? null;
}

function highlight(target: Element | null): void {
  if (highlighted === target) return;
  highlighted?.removeAttribute(HIGHLIGHT);
  highlighted = target;
  target?.setAttribute(HIGHLIGHT, 'true');
}

function handle(payload: NativeDragPayload): void {
  if (!payload || typeof payload !== 'object') return;
  switch (payload.type) {
    case 'enter':
    case 'over':
      highlight(targetAt(payload.position));
      break;
    case 'leave':
      highlight(null);
      break;
    case 'drop': {
      highlight(null);
      const target = targetAt(payload.position);
      const paths = Array.isArray(payload.paths)
        ? payload.paths.filter((p): p is string => typeof p === 'string' && p !== '')
        : [];
      const paneId = target && paneIdOf(target);
      if (paneId && paths.length > 0) insertIntoPane(paneId, pathsAsInput(paths));
      break;
    }
  }
}

export function subscribeNativeDrops(): () => void {
  users += 1;
  unlisten ??= onNativeDrag(handle);
  return () => {
    users -= 1;
    if (users > 0 || !unlisten) return;
    const pending = unlisten;
    unlisten = null;
    highlight(null);
    void pending.then((stop) => stop());
  };
}
