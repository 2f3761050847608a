// Canvas workspaces: terminal cards, browser cards and the viewport. A terminal card closes as any pane does
// (panes.closePane), without a replacement: an empty canvas is still a canvas.
import { idSuffix, newTerminalRecord, type AgentDefinition } from '../../agents/catalogue';
import { canvasCard } from '../records';
import type { Snapshot } from '../snapshot';
import type { BrowserCard, CardRect, Viewport, WorkspaceRecord } from '../types';
import { updateWorkspace } from './workspaces';

function onCanvas(s: Snapshot, id: string, update: (workspace: WorkspaceRecord) => WorkspaceRecord): Snapshot {
  const app = updateWorkspace(s.app, id, (w) => (w.layout === 'canvas' ? update(w) : w));
  return app === s.app ? s : { ...s, app };
}

// Where a pane opened from elsewhere (a shortcut, a task) goes on a canvas: 40 units down and right of the
// last card, so that it is seen rather than running out of sight.
export function nextCanvasCard(workspace: WorkspaceRecord): CardRect {
  const cards = workspace.terminals.flatMap((t) => (t.card ? [t.card] : []));
  const last = cards[cards.length - 1];
  return last ? { x: last.x + 40, y: last.y + 40, w: 480, h: 340 } : canvasCard(0);
}

function sameRect(a: CardRect | undefined, b: CardRect): boolean {
  return !!a && a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
}

function validRect(card: CardRect): boolean {
  return [card.x, card.y, card.w, card.h].every(Number.isFinite) && card.w > 0 && card.h > 0;
}

// One terminal card per definition, each at its rectangle; the last one added becomes the workspace's
// active pane.
export function addTerminalCards(
  s: Snapshot,
  workspaceId: string,
  cards: ReadonlyArray<{ definition: AgentDefinition; card: CardRect }>,
  now = Date.now(),
): Snapshot {
  if (cards.length === 0) return s;
  return onCanvas(s, workspaceId, (w) => {
    const records = cards.map(({ definition, card }, i) => ({ ...newTerminalRecord(definition, w.cwd, now + i), card: { ...card } }));
    return { ...w, terminals: [...w.terminals, ...records], activeTerminalId: records[records.length - 1].id };
  });
}

export function setTerminalCard(s: Snapshot, workspaceId: string, paneId: string, card: CardRect): Snapshot {
  if (!validRect(card)) return s;
  return onCanvas(s, workspaceId, (w) => {
    const pane = w.terminals.find((t) => t.id === paneId);
    if (!pane || sameRect(pane.card, card)) return w;
    return { ...w, terminals: w.terminals.map((t) => (t === pane ? { ...t, card: { ...card } } : t)) };
  });
}

export function setViewport(s: Snapshot, workspaceId: string, viewport: Viewport): Snapshot {
  const { panX, panY, zoom } = viewport;
  if (![panX, panY, zoom].every(Number.isFinite) || zoom <= 0) return s;
  return onCanvas(s, workspaceId, (w) => {
    const v = w.viewport;
    if (v && v.panX === panX && v.panY === panY && v.zoom === zoom) return w;
    return { ...w, viewport: { panX, panY, zoom } };
  });
}

export function addBrowserCard(s: Snapshot, workspaceId: string, card: CardRect, url: string, now = Date.now()): { next: Snapshot; id: string | null } {
  const id = `browser-${idSuffix(now)}`;
  const next = onCanvas(s, workspaceId, (w) => ({
    ...w,
    browserCards: [...(w.browserCards ?? []), { id, card: { ...card }, url, createdAt: now }],
  }));
  return { next, id: next === s ? null : id };
}

function updateBrowserCard(s: Snapshot, workspaceId: string, cardId: string, update: (card: BrowserCard) => BrowserCard): Snapshot {
  return onCanvas(s, workspaceId, (w) => {
    const cards = w.browserCards ?? [];
    const index = cards.findIndex((c) => c.id === cardId);
    if (index < 0) return w;
    const next = update(cards[index]);
    if (next === cards[index]) return w;
    return { ...w, browserCards: cards.map((c, i) => (i === index ? next : c)) };
  });
}

export function setBrowserCardRect(s: Snapshot, workspaceId: string, cardId: string, card: CardRect): Snapshot {
  if (!validRect(card)) return s;
  return updateBrowserCard(s, workspaceId, cardId, (c) => (sameRect(c.card, card) ? c : { ...c, card: { ...card } }));
}

export function setBrowserCardUrl(s: Snapshot, workspaceId: string, cardId: string, url: string): Snapshot {
  return updateBrowserCard(s, workspaceId, cardId, (c) => (c.url === url ? c : { ...c, url }));
}

export function closeBrowserCard(s: Snapshot, workspaceId: string, cardId: string): Snapshot {
  return onCanvas(s, workspaceId, (w) => {
    const cards = w.browserCards ?? [];
    if (!cards.some((c) => c.id === cardId)) return w;
    return { ...w, browserCards: cards.filter((c) => c.id !== cardId) };
  });
}
