// The panes of a workspace: opening, closing, naming, ordering, the active and the maximized one, and what
// the panes report (exit, busy).
import { DEFAULT_AGENT, newTerminalRecord, type AgentDefinition } from '../../agents/catalogue';
import type { Snapshot } from '../snapshot';
import { GRID_PANE_LIMIT, type WorkspaceRecord } from '../types';
import { nextCanvasCard } from './canvas';
import { updateWorkspace, workspaceOfPane } from './workspaces';

function withWorkspace(s: Snapshot, id: string, update: (workspace: WorkspaceRecord) => WorkspaceRecord): Snapshot {
  const app = updateWorkspace(s.app, id, update);
  return app === s.app ? s : { ...s, app };
}

// A grid holds at most GRID_PANE_LIMIT panes; the new pane becomes the active one.
export function openPane(s: Snapshot, workspaceId: string, definition: AgentDefinition): Snapshot {
  const workspace = s.app.workspaces.find((w) => w.id === workspaceId);
  if (!workspace) return s;
  if (workspace.layout === 'tabs' && workspace.terminals.length >= GRID_PANE_LIMIT) return s;
  const record = newTerminalRecord(definition, workspace.cwd);
  if (workspace.layout === 'canvas') record.card = nextCanvasCard(workspace);
  return withWorkspace(s, workspaceId, (w) => ({ ...w, terminals: [...w.terminals, record], activeTerminalId: record.id }));
}

export function closePane(s: Snapshot, workspaceId: string, paneId: string): Snapshot {
  const workspace = s.app.workspaces.find((w) => w.id === workspaceId);
  if (!workspace || !workspace.terminals.some((t) => t.id === paneId)) return s;
  const ui = s.ui.maximized[workspaceId] === paneId ? { ...s.ui, maximized: { ...s.ui.maximized, [workspaceId]: null } } : s.ui;
  const next = withWorkspace(s, workspaceId, (w) => {
    let terminals = w.terminals.filter((t) => t.id !== paneId);
    // A grid workspace never has zero panes; a canvas may be empty.
    if (terminals.length === 0 && w.layout !== 'canvas') terminals = [newTerminalRecord(DEFAULT_AGENT, w.cwd)];
    const activeGone = !terminals.some((t) => t.id === w.activeTerminalId);
    return { ...w, terminals, activeTerminalId: activeGone ? (terminals[terminals.length - 1]?.id ?? null) : w.activeTerminalId };
  });
  return { ...next, ui };
}

export function renamePane(s: Snapshot, workspaceId: string, paneId: string, title: string): Snapshot {
  const trimmed = title.trim();
  if (!trimmed) return s;
  return withWorkspace(s, workspaceId, (w) => {
    const pane = w.terminals.find((t) => t.id === paneId);
    if (!pane || pane.title === trimmed) return w;
    return { ...w, terminals: w.terminals.map((t) => (t === pane ? { ...t, title: trimmed } : t)) };
  });
}

export function swapPanes(s: Snapshot, workspaceId: string, a: string, b: string): Snapshot {
  if (a === b) return s;
  return withWorkspace(s, workspaceId, (w) => {
    const i = w.terminals.findIndex((t) => t.id === a);
    const j = w.terminals.findIndex((t) => t.id === b);
    if (i < 0 || j < 0) return w;
    const terminals = [...w.terminals];
    [terminals[i], terminals[j]] = [terminals[j], terminals[i]];
    return { ...w, terminals };
  });
}

export function setActivePane(s: Snapshot, workspaceId: string, paneId: string): Snapshot {
  return withWorkspace(s, workspaceId, (w) =>
    w.activeTerminalId === paneId || !w.terminals.some((t) => t.id === paneId) ? w : { ...w, activeTerminalId: paneId },
  );
}

// Maximizing a pane also makes it the active one.
export function toggleMaximize(s: Snapshot, workspaceId: string, paneId: string): Snapshot {
  const current = s.ui.maximized[workspaceId] ?? null;
  const next = { ...s, ui: { ...s.ui, maximized: { ...s.ui.maximized, [workspaceId]: current === paneId ? null : paneId } } };
  return current === paneId ? next : setActivePane(next, workspaceId, paneId);
}

export function markExited(s: Snapshot, paneId: string, code: number | null): Snapshot {
  const workspace = workspaceOfPane(s.app, paneId);
  if (!workspace) return s;
  return withWorkspace(s, workspace.id, (w) => ({
    ...w,
    terminals: w.terminals.map((t) => (t.id === paneId ? { ...t, exited: true, exitCode: code } : t)),
  }));
}

export function setBusy(s: Snapshot, paneId: string, busy: boolean): Snapshot {
  if (Boolean(s.ui.busy[paneId]) === busy) return s;
  const next = { ...s.ui.busy };
  if (busy) next[paneId] = true;
  else delete next[paneId];
  return { ...s, ui: { ...s.ui, busy: next } };
}

// Every pane id of the app, for noticing the ones an action removed.
export function paneIds(workspaces: readonly WorkspaceRecord[]): Set<string> {
  const ids = new Set<string>();
  for (const workspace of workspaces) for (const terminal of workspace.terminals) ids.add(terminal.id);
  return ids;
}
