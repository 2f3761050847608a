// Workspaces: the launcher that opens them, the restore of the last session, selecting, renaming, closing.
import { createWorkspace, type OpenRequest } from '../records';
import { normaliseStoredState } from '../restore';
import type { LauncherMode, Snapshot } from '../snapshot';
import type { AppState, LayoutMode, WorkspaceRecord } from '../types';
import { allPanelsClosed } from './panels';

export function activeWorkspace(app: AppState): WorkspaceRecord | undefined {
  return app.workspaces.find((w) => w.id === app.activeWorkspaceId);
}

export function workspaceOfPane(app: AppState, paneId: string): WorkspaceRecord | undefined {
  return app.workspaces.find((workspace) => workspace.terminals.some((t) => t.id === paneId));
}

// The same app when `update` changes nothing, so that no save and no notification follow.
export function updateWorkspace(app: AppState, id: string, update: (workspace: WorkspaceRecord) => WorkspaceRecord): AppState {
  let changed = false;
  const workspaces = app.workspaces.map((workspace) => {
    if (workspace.id !== id) return workspace;
    const next = update(workspace);
    changed ||= next !== workspace;
    return next;
  });
  return changed ? { ...app, workspaces } : app;
}

// ---- launcher ----

export function openLauncher(s: Snapshot, mode: LauncherMode, layout: LayoutMode = 'tabs'): Snapshot {
  return { ...s, ui: { ...s.ui, launcherOpen: true, launcherMode: mode, launcherLayout: layout, launcherSerial: s.ui.launcherSerial + 1 } };
}

export function closeLauncher(s: Snapshot): Snapshot {
  // With no workspace there is nothing behind the launcher to go back to.
  if (s.app.workspaces.length === 0) return s;
  return { ...s, ui: { ...s.ui, launcherOpen: false, launcherMode: 'replace' } };
}

// In append mode the workspace joins the others; in replace mode it takes their place.
export function openWorkspace(s: Snapshot, request: OpenRequest): { next: Snapshot; workspace: WorkspaceRecord } {
  const workspace = createWorkspace(request);
  const append = s.ui.launcherMode === 'append' && s.app.workspaces.length > 0;
  const next: Snapshot = {
    ui: { ...s.ui, launcherOpen: false, launcherMode: 'replace' },
    app: {
      ...s.app,
      workspaces: append ? [...s.app.workspaces, workspace] : [workspace],
      activeWorkspaceId: workspace.id,
      onboardingComplete: true,
    },
  };
  return { next, workspace };
}

// ---- restore ----

export function restoreSession(s: Snapshot): Snapshot {
  const stored = s.ui.previousSession;
  if (!stored) return s;
  const restored = normaliseStoredState(stored);
  const hasWorkspace = restored.workspaces.length > 0;
  return {
    ui: { ...s.ui, previousSession: null, launcherOpen: !hasWorkspace, launcherMode: 'replace', maximized: {} },
    app: restored,
  };
}

export function startFresh(s: Snapshot): Snapshot {
  return { ...s, ui: { ...s.ui, previousSession: null } };
}

// ---- workspaces ----

export function selectWorkspace(s: Snapshot, id: string): Snapshot {
  const ui = { ...s.ui, launcherOpen: false, launcherMode: 'replace' as const };
  if (s.app.activeWorkspaceId === id || !s.app.workspaces.some((w) => w.id === id)) return { ...s, ui };
  return { ui, app: { ...s.app, activeWorkspaceId: id } };
}

export function renameWorkspace(s: Snapshot, id: string, name: string): Snapshot {
  const trimmed = name.trim();
  if (!trimmed) return s;
  const app = updateWorkspace(s.app, id, (workspace) => (workspace.name === trimmed ? workspace : { ...workspace, name: trimmed }));
  return app === s.app ? s : { ...s, app };
}

// Closing the last workspace brings the launcher back in replace mode, with every panel closed.
export function closeWorkspace(s: Snapshot, id: string): Snapshot {
  if (!s.app.workspaces.some((w) => w.id === id)) return s;
  const remaining = s.app.workspaces.filter((w) => w.id !== id);
  const maximized = { ...s.ui.maximized };
  delete maximized[id];
  if (remaining.length === 0) {
    return {
      ui: {
        ...s.ui,
        maximized,
        launcherOpen: true,
        launcherMode: 'replace',
        launcherLayout: 'tabs',
        launcherSerial: s.ui.launcherSerial + 1,
        panelMaximized: null,
      },
      app: { ...s.app, ...allPanelsClosed(), workspaces: [], activeWorkspaceId: null, onboardingComplete: false },
    };
  }
  return {
    ui: { ...s.ui, maximized },
    app: {
      ...s.app,
      workspaces: remaining,
      activeWorkspaceId: s.app.activeWorkspaceId === id ? remaining[0].id : s.app.activeWorkspaceId,
    },
  };
}
