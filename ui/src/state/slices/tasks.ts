// Agent tasks: a prompt sent to a pane, and its verdict once the pane reports one.
import type { Snapshot } from '../snapshot';
import type { AppState, TaskStatus } from '../types';
import { updateWorkspace, workspaceOfPane } from './workspaces';

export function hasRunningTask(app: AppState, paneId: string): boolean {
  const workspace = workspaceOfPane(app, paneId);
  return Boolean(workspace?.tasks.some((task) => task.status === 'running' && task.terminalId === paneId));
}

// The named task, or without a name the pane's running ones, take the verdict.
export function settleTask(s: Snapshot, paneId: string, status: 'done' | 'failed', taskId: string | undefined, now: number): Snapshot {
  const workspace = workspaceOfPane(s.app, paneId);
  if (!workspace) return s;
  const app = updateWorkspace(s.app, workspace.id, (w) => {
    let changed = false;
    const tasks = w.tasks.map((task) => {
      const match = taskId ? task.id === taskId : task.terminalId === paneId && task.status === 'running';
      if (!match) return task;
      changed = true;
      return { ...task, status: status as TaskStatus, updatedAt: now };
    });
    return changed ? { ...w, tasks } : w;
  });
  return app === s.app ? s : { ...s, app };
}
