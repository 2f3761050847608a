// Agent tasks: a prompt sent to a pane, and its verdict once the pane reports one.
import { agentByKind, commandLine, idSuffix, isAgentKind, newTerminalRecord } from '../../agents/catalogue';
import { cleanPrompt, taskPaneTitle } from '../../logic/tasks';
import type { Snapshot } from '../snapshot';
import { GRID_PANE_LIMIT, type AppState, type TaskRecord, type TaskStatus, type WorkspaceRecord } from '../types';
import { nextCanvasCard } from './canvas';
import { updateWorkspace, workspaceOfPane } from './workspaces';

// An agent gets its first prompt once it looks ready, and at the latest after this long.
export const TASK_STARTUP_INPUT_DELAY_MS = 6_500;

export type RunTarget = 'active' | 'new';

export interface RunRequest {
  workspaceId: string;
  prompt: string;
  agentKind: string;
  target: RunTarget;
  // Re-running keeps the task's id and creation time.
  taskId?: string;
}

export function hasRunningTask(app: AppState, paneId: string): boolean {
  const workspace = workspaceOfPane(app, paneId);
  return Boolean(workspace?.tasks.some((task) => task.status === 'running' && task.terminalId === paneId));
}

export function gridFull(workspace: WorkspaceRecord): boolean {
  return workspace.layout === 'tabs' && workspace.terminals.length >= GRID_PANE_LIMIT;
}

// The running task a report is about: the named one, or without a name the pane's. Null when there is none,
// so a late report never settles a later task on the same pane.
function runningMatch(workspace: WorkspaceRecord, paneId: string, taskId: string | undefined): TaskRecord | null {
  const running = workspace.tasks.filter((task) => task.status === 'running');
  return (taskId ? running.find((task) => task.id === taskId) : running.find((task) => task.terminalId === paneId)) ?? null;
}

// The matching running task takes the verdict; `settled` tells whether there was one (and so a chime).
export function settleTask(
  s: Snapshot,
  paneId: string,
  status: 'done' | 'failed',
  taskId: string | undefined,
  now: number,
): { next: Snapshot; settled: boolean } {
  const workspace = workspaceOfPane(s.app, paneId);
  const match = workspace && runningMatch(workspace, paneId, taskId);
  if (!workspace || !match) return { next: s, settled: false };
  const app = updateWorkspace(s.app, workspace.id, (w) => ({
    ...w,
    tasks: w.tasks.map((task) => (task === match ? { ...task, status: status as TaskStatus, updatedAt: now } : task)),
  }));
  return { next: { ...s, app }, settled: true };
}

// Every running task on the pane ends with it: done for a clean exit, failed otherwise. A pane closed while
// its task still ran did not finish the work.
export function settlePaneTasks(s: Snapshot, workspaceId: string, paneId: string, code: number | null, now: number): { next: Snapshot; settled: boolean } {
  let settled = false;
  const app = updateWorkspace(s.app, workspaceId, (w) => {
    if (!w.tasks.some((task) => task.status === 'running' && task.terminalId === paneId)) return w;
    settled = true;
    const status: TaskStatus = code === 0 ? 'done' : 'failed';
    return {
      ...w,
      tasks: w.tasks.map((task) => (task.status === 'running' && task.terminalId === paneId ? { ...task, status, updatedAt: now } : task)),
    };
  });
  return { next: app === s.app ? s : { ...s, app }, settled };
}

export function setTaskStatus(s: Snapshot, workspaceId: string, taskId: string, status: TaskStatus, now: number): Snapshot {
  const app = updateWorkspace(s.app, workspaceId, (w) =>
    w.tasks.some((task) => task.id === taskId && task.status !== status)
      ? { ...w, tasks: w.tasks.map((task) => (task.id === taskId ? { ...task, status, updatedAt: now } : task)) }
      : w,
  );
  return app === s.app ? s : { ...s, app };
}

export function deleteTask(s: Snapshot, workspaceId: string, taskId: string): Snapshot {
  const app = updateWorkspace(s.app, workspaceId, (w) =>
    w.tasks.some((task) => task.id === taskId) ? { ...w, tasks: w.tasks.filter((task) => task.id !== taskId) } : w,
  );
  return app === s.app ? s : { ...s, app };
}

// Sends a prompt into the active pane or into a new pane of the chosen agent. The same snapshot when the
// run cannot happen (blank prompt, no workspace, no active pane, a full grid, nothing left after cleaning).
export function runTask(s: Snapshot, request: RunRequest, now: number): Snapshot {
  const prompt = request.prompt.trim();
  const workspace = s.app.workspaces.find((w) => w.id === request.workspaceId);
  if (!prompt || !workspace) return s;
  const active = workspace.terminals.find((t) => t.id === workspace.activeTerminalId);
  if (request.target === 'new' && gridFull(workspace)) return s;
  if (request.target === 'active' && !active) return s;
  const kind = request.target === 'active' ? active!.kind : request.agentKind;
  const agent = agentByKind(isAgentKind(kind) ? kind : undefined);
  const cleaned = cleanPrompt(prompt, agent.kind);
  if (!cleaned) return s;

  const previous = request.taskId ? workspace.tasks.find((task) => task.id === request.taskId) : undefined;
  const taskId = previous?.id ?? `task-${idSuffix(now)}`;
  let terminals = workspace.terminals;
  let paneId: string;
  if (request.target === 'active') {
    paneId = active!.id;
    const inputId = `input-${idSuffix(now)}`;
    terminals = terminals.map((t) =>
      t.id === paneId ? { ...t, queuedInput: cleaned, queuedInputId: inputId, queuedInputTaskId: taskId, exited: false, exitCode: null } : t,
    );
  } else {
    const record = newTerminalRecord(agent, workspace.cwd, now);
    record.title = taskPaneTitle(cleaned);
    if (workspace.layout === 'canvas') record.card = nextCanvasCard(workspace);
    const line = commandLine(agent);
    if (agent.kind === 'shell' || line === undefined) {
      record.startupCommand = cleaned;
    } else {
      record.startupCommand = line;
      record.startupInput = cleaned;
      record.startupInputTaskId = taskId;
      record.startupInputDelayMs = TASK_STARTUP_INPUT_DELAY_MS;
    }
    paneId = record.id;
    terminals = [...terminals, record];
  }
  const task: TaskRecord = {
    id: taskId,
    prompt: cleaned,
    agentKind: agent.kind,
    status: 'running',
    createdAt: previous?.createdAt ?? now,
    updatedAt: now,
    terminalId: paneId,
  };
  const tasks = previous ? workspace.tasks.map((t) => (t === previous ? task : t)) : [task, ...workspace.tasks];
  const app = updateWorkspace(s.app, workspace.id, (w) => ({ ...w, terminals, tasks, activeTerminalId: paneId }));
  return { ...s, app };
}
