// The panes a note can be sent to, and the sending: the text is inserted into the pane as if pasted, never
// submitted, so the user reads it there before pressing Enter.
import type { Snapshot, Store } from '../../state/store';

export interface AgentTarget {
  id: string;
  title: string;
  kind: string;
}

const NO_TARGETS: AgentTarget[] = [];
let cachedFor: unknown = null;
let cached: AgentTarget[] = NO_TARGETS;

// The active workspace's panes. The same array while they do not change, as store selectors need.
export function agentTargets(snapshot: Snapshot): AgentTarget[] {
  const workspace = snapshot.app.workspaces.find((w) => w.id === snapshot.app.activeWorkspaceId);
  const terminals = workspace?.terminals;
  if (terminals === cachedFor) return cached;
  cachedFor = terminals;
  cached = terminals ? terminals.map(({ id, title, kind }) => ({ id, title, kind })) : NO_TARGETS;
  return cached;
}

let pasteSerial = 0;

// False when there is nothing to send or no pane to take it. `targetId` null means the active pane.
export function sendToAgent(store: Store, text: string, targetId: string | null): boolean {
  const trimmed = text.trim();
  const workspace = store.activeWorkspace();
  if (!trimmed || !workspace) return false;
  const paneId = targetId ?? workspace.activeTerminalId;
  if (!paneId || !workspace.terminals.some((t) => t.id === paneId)) return false;
  const pasteId = `memory-${Date.now().toString(36)}-${++pasteSerial}`;
  store.selectWorkspace(workspace.id);
  store.setActivePane(workspace.id, paneId);
  store.setApp((app) => ({
    ...app,
    workspaces: app.workspaces.map((w) =>
      w.id !== workspace.id
        ? w
        : { ...w, terminals: w.terminals.map((t) => (t.id === paneId ? { ...t, queuedPasteInput: trimmed, queuedPasteInputId: pasteId } : t)) },
    ),
  }));
  return true;
}
