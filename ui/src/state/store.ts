// The page's one store: the persisted AppState plus what lives only in memory. Every change of the
// persisted part is written at once (a light save); screens are added by the periodic full save.
import { useSyncExternalStore } from 'react';
import { DEFAULT_AGENT, newTerminalRecord, type AgentDefinition } from '../agents/catalogue';
import { ptyKill } from '../bridge/commands';
import { createWorkspace, type OpenRequest } from '../launcher/logic';
import { normaliseStoredState } from '../launcher/restore';
import { PANELS, panelById, type PanelId } from '../panels/registry';
import { themeByName } from '../themes/themes';
import {
  freshState,
  fullSave,
  writeState,
  type BufferProvider,
  type KeyValueStorage,
  type StoredState,
} from './persist';
import { GRID_PANE_LIMIT, type AppState, type LayoutMode, type TaskStatus, type WorkspaceRecord } from './types';

export const FONT_SIZE_DEFAULT = 13;
export const FONT_SIZE_MIN = 9;
export const FONT_SIZE_MAX = 24;

export type LauncherMode = 'replace' | 'append';
export type PanelName = PanelId;
export type SettingsSection = 'Account' | 'Appearance' | 'Skills' | 'Voice' | 'Notifications' | 'General';

export interface UiState {
  fontSize: number;
  launcherOpen: boolean;
  launcherMode: LauncherMode;
  launcherLayout: LayoutMode;
  // Bumped on every opening so the launcher's form starts clean each time.
  launcherSerial: number;
  settingsOpen: boolean;
  settingsSection: SettingsSection;
  // Open flags of the panels that do not store theirs (the memory page, the dictation menu).
  panelsOpen: Partial<Record<PanelName, boolean>>;
  // The stored session offered by the restore dialog; null once the user has chosen.
  previousSession: StoredState | null;
  maximized: Record<string, string | null>;
  busy: Record<string, boolean>;
  // Bumped at each opening of a panel created afresh every time (the browser): its key changes.
  panelSerial: Partial<Record<PanelName, number>>;
  panelMaximized: PanelName | null;
}

export interface Snapshot {
  app: AppState;
  ui: UiState;
}

export function clampFontSize(size: number): number {
  if (!Number.isFinite(size)) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, Math.round(size)));
}

// Errors are not shown: the session may already be gone.
function killSession(id: string): void {
  try {
    ptyKill(id).catch(() => undefined);
  } catch {
    // no link to the core yet
  }
}

function initialUi(): UiState {
  return {
    fontSize: FONT_SIZE_DEFAULT,
    launcherOpen: true,
    launcherMode: 'replace',
    launcherLayout: 'tabs',
    launcherSerial: 0,
    settingsOpen: false,
    settingsSection: 'Appearance',
    panelsOpen: {},
    previousSession: null,
    maximized: {},
    busy: {},
    panelSerial: {},
    panelMaximized: null,
  };
}

export class Store {
  private snapshot: Snapshot;
  private readonly listeners = new Set<() => void>();
  private bufferProvider: BufferProvider = () => undefined;
  // Completion events ask for a chime through this hook, so the store stays free of audio.
  onChime: () => void = () => undefined;
  // The memory capture reads a workspace's panes here before they go.
  onBeforeWorkspaceClose: (workspace: WorkspaceRecord) => void = () => undefined;

  constructor(
    private readonly storage: KeyValueStorage | null,
    app: AppState = freshState(null),
  ) {
    this.snapshot = { app, ui: initialUi() };
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): Snapshot => this.snapshot;

  get app(): AppState {
    return this.snapshot.app;
  }

  get ui(): UiState {
    return this.snapshot.ui;
  }

  setBufferProvider(provider: BufferProvider): void {
    this.bufferProvider = provider;
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }

  setApp(update: (app: AppState) => AppState): void {
    const next = update(this.snapshot.app);
    if (next === this.snapshot.app) return;
    this.snapshot = { ...this.snapshot, app: next };
    this.lightSave();
    this.notify();
  }

  setUi(update: Partial<UiState> | ((ui: UiState) => Partial<UiState>)): void {
    const patch = typeof update === 'function' ? update(this.snapshot.ui) : update;
    this.snapshot = { ...this.snapshot, ui: { ...this.snapshot.ui, ...patch } };
    this.notify();
  }

  lightSave(): boolean {
    return writeState(this.storage, this.snapshot.app);
  }

  fullSave(): boolean {
    return fullSave(this.storage, this.snapshot.app, this.bufferProvider);
  }

  // ---- start and restore ----

  start(stored: StoredState | null): void {
    const hasSession = stored !== null && Array.isArray(stored.workspaces) && stored.workspaces.length > 0;
    this.snapshot = {
      app: freshState(stored),
      ui: { ...initialUi(), previousSession: hasSession ? stored : null },
    };
    // The stored session now lives only in memory until the user restores it.
    this.lightSave();
    this.notify();
  }

  restoreSession(): void {
    const stored = this.snapshot.ui.previousSession;
    if (!stored) return;
    const restored = normaliseStoredState(stored);
    const hasWorkspace = restored.workspaces.length > 0;
    this.setUi({ previousSession: null, launcherOpen: !hasWorkspace, launcherMode: 'replace', maximized: {} });
    this.setApp(() => restored);
  }

  startFresh(): void {
    this.setUi({ previousSession: null });
  }

  // ---- launcher ----

  openLauncher(mode: LauncherMode, layout: LayoutMode = 'tabs'): void {
    this.setUi((ui) => ({ launcherOpen: true, launcherMode: mode, launcherLayout: layout, launcherSerial: ui.launcherSerial + 1 }));
  }

  closeLauncher(): void {
    // With no workspace there is nothing behind the launcher to go back to.
    if (this.app.workspaces.length === 0) return;
    this.setUi({ launcherOpen: false, launcherMode: 'replace' });
  }

  openWorkspace(request: OpenRequest): WorkspaceRecord {
    const workspace = createWorkspace(request);
    const append = this.ui.launcherMode === 'append' && this.app.workspaces.length > 0;
    this.setUi({ launcherOpen: false, launcherMode: 'replace' });
    this.setApp((app) => ({
      ...app,
      workspaces: append ? [...app.workspaces, workspace] : [workspace],
      activeWorkspaceId: workspace.id,
      onboardingComplete: true,
    }));
    return workspace;
  }

  // ---- workspaces ----

  selectWorkspace(id: string): void {
    this.setUi({ launcherOpen: false, launcherMode: 'replace' });
    if (this.app.activeWorkspaceId === id || !this.app.workspaces.some((w) => w.id === id)) return;
    this.setApp((app) => ({ ...app, activeWorkspaceId: id }));
  }

  renameWorkspace(id: string, name: string): void {
    const trimmed = name.trim();
    if (!trimmed) return;
    this.updateWorkspace(id, (workspace) => (workspace.name === trimmed ? workspace : { ...workspace, name: trimmed }));
  }

  closeWorkspace(id: string): void {
    const workspace = this.app.workspaces.find((w) => w.id === id);
    if (!workspace) return;
    try {
      this.onBeforeWorkspaceClose(workspace);
    } catch {
      // the workspace closes whatever the capture does
    }
    for (const terminal of workspace.terminals) killSession(terminal.id);
    const remaining = this.app.workspaces.filter((w) => w.id !== id);
    const maximized = { ...this.ui.maximized };
    delete maximized[id];
    if (remaining.length === 0) {
      this.setUi((ui) => ({
        maximized,
        launcherOpen: true,
        launcherMode: 'replace',
        launcherLayout: 'tabs',
        launcherSerial: ui.launcherSerial + 1,
        panelMaximized: null,
      }));
      this.setApp((app) => ({
        ...app,
        ...allPanelsClosed(),
        workspaces: [],
        activeWorkspaceId: null,
        onboardingComplete: false,
      }));
      return;
    }
    this.setUi({ maximized });
    this.setApp((app) => ({
      ...app,
      workspaces: remaining,
      activeWorkspaceId: app.activeWorkspaceId === id ? remaining[0].id : app.activeWorkspaceId,
    }));
  }

  private updateWorkspace(id: string, update: (workspace: WorkspaceRecord) => WorkspaceRecord): void {
    this.setApp((app) => {
      let changed = false;
      const workspaces = app.workspaces.map((workspace) => {
        if (workspace.id !== id) return workspace;
        const next = update(workspace);
        changed ||= next !== workspace;
        return next;
      });
      return changed ? { ...app, workspaces } : app;
    });
  }

  private workspaceOfPane(paneId: string): WorkspaceRecord | undefined {
    return this.app.workspaces.find((workspace) => workspace.terminals.some((t) => t.id === paneId));
  }

  // ---- panes ----

  openPane(workspaceId: string, definition: AgentDefinition): boolean {
    const workspace = this.app.workspaces.find((w) => w.id === workspaceId);
    if (!workspace) return false;
    if (workspace.layout === 'tabs' && workspace.terminals.length >= GRID_PANE_LIMIT) return false;
    const record = newTerminalRecord(definition, workspace.cwd);
    this.updateWorkspace(workspaceId, (w) => ({ ...w, terminals: [...w.terminals, record], activeTerminalId: record.id }));
    return true;
  }

  closePane(workspaceId: string, paneId: string): void {
    const workspace = this.app.workspaces.find((w) => w.id === workspaceId);
    if (!workspace || !workspace.terminals.some((t) => t.id === paneId)) return;
    killSession(paneId);
    if (this.ui.maximized[workspaceId] === paneId) {
      this.setUi((ui) => ({ maximized: { ...ui.maximized, [workspaceId]: null } }));
    }
    this.updateWorkspace(workspaceId, (w) => {
      let terminals = w.terminals.filter((t) => t.id !== paneId);
      // A grid workspace never has zero panes.
      if (terminals.length === 0) terminals = [newTerminalRecord(DEFAULT_AGENT, w.cwd)];
      const activeGone = !terminals.some((t) => t.id === w.activeTerminalId);
      return { ...w, terminals, activeTerminalId: activeGone ? terminals[terminals.length - 1].id : w.activeTerminalId };
    });
  }

  closeActivePane(): void {
    const workspace = this.activeWorkspace();
    if (workspace?.activeTerminalId) this.closePane(workspace.id, workspace.activeTerminalId);
  }

  renamePane(workspaceId: string, paneId: string, title: string): void {
    const trimmed = title.trim();
    if (!trimmed) return;
    this.updateWorkspace(workspaceId, (w) => ({
      ...w,
      terminals: w.terminals.map((t) => (t.id === paneId && t.title !== trimmed ? { ...t, title: trimmed } : t)),
    }));
  }

  swapPanes(workspaceId: string, a: string, b: string): void {
    if (a === b) return;
    this.updateWorkspace(workspaceId, (w) => {
      const i = w.terminals.findIndex((t) => t.id === a);
      const j = w.terminals.findIndex((t) => t.id === b);
      if (i < 0 || j < 0) return w;
      const terminals = [...w.terminals];
      [terminals[i], terminals[j]] = [terminals[j], terminals[i]];
      return { ...w, terminals };
    });
  }

  setActivePane(workspaceId: string, paneId: string): void {
    this.updateWorkspace(workspaceId, (w) =>
      w.activeTerminalId === paneId || !w.terminals.some((t) => t.id === paneId) ? w : { ...w, activeTerminalId: paneId },
    );
  }

  toggleMaximize(workspaceId: string, paneId: string): void {
    const current = this.ui.maximized[workspaceId] ?? null;
    this.setUi((ui) => ({ maximized: { ...ui.maximized, [workspaceId]: current === paneId ? null : paneId } }));
    if (current !== paneId) this.setActivePane(workspaceId, paneId);
  }

  activeWorkspace(): WorkspaceRecord | undefined {
    return this.app.workspaces.find((w) => w.id === this.app.activeWorkspaceId);
  }

  // ---- pane reports ----

  private hasRunningTask(paneId: string): boolean {
    const workspace = this.workspaceOfPane(paneId);
    return Boolean(workspace?.tasks.some((task) => task.status === 'running' && task.terminalId === paneId));
  }

  private chime(): void {
    if (this.app.soundNotificationsEnabled) this.onChime();
  }

  onPaneExit(paneId: string, code: number | null): void {
    const quiet = this.hasRunningTask(paneId);
    const workspace = this.workspaceOfPane(paneId);
    if (workspace) {
      this.updateWorkspace(workspace.id, (w) => ({
        ...w,
        terminals: w.terminals.map((t) => (t.id === paneId ? { ...t, exited: true, exitCode: code } : t)),
      }));
    }
    if (!quiet) this.chime();
  }

  onTaskStatus(paneId: string, status: 'done' | 'failed', taskId?: string): void {
    const workspace = this.workspaceOfPane(paneId);
    if (workspace) {
      const now = Date.now();
      this.updateWorkspace(workspace.id, (w) => {
        let changed = false;
        const tasks = w.tasks.map((task) => {
          const match = taskId ? task.id === taskId : task.terminalId === paneId && task.status === 'running';
          if (!match) return task;
          changed = true;
          return { ...task, status: status as TaskStatus, updatedAt: now };
        });
        return changed ? { ...w, tasks } : w;
      });
    }
    this.chime();
  }

  onCommandComplete(paneId: string): void {
    if (!this.hasRunningTask(paneId)) this.chime();
  }

  onBusyChange(paneId: string, busy: boolean): void {
    if (Boolean(this.ui.busy[paneId]) === busy) return;
    this.setUi((ui) => {
      const next = { ...ui.busy };
      if (busy) next[paneId] = true;
      else delete next[paneId];
      return { busy: next };
    });
  }

  // ---- settings ----

  setTheme(name: string): void {
    const themeName = themeByName(name).name;
    this.setApp((app) => (app.themeName === themeName ? app : { ...app, themeName }));
  }

  setSound(enabled: boolean): void {
    this.setApp((app) => (app.soundNotificationsEnabled === enabled ? app : { ...app, soundNotificationsEnabled: enabled }));
  }

  clearVoiceHistory(): void {
    this.setApp((app) => (app.voiceHistory.length === 0 ? app : { ...app, voiceHistory: [] }));
  }

  setFontSize(size: number): void {
    const fontSize = clampFontSize(size);
    if (fontSize !== this.ui.fontSize) this.setUi({ fontSize });
  }

  changeFontSize(delta: number): void {
    this.setFontSize(this.ui.fontSize + delta);
  }

  // ---- side panels ----

  isPanelOpen(panel: PanelName): boolean {
    return isPanelOpenIn(this.snapshot, panel);
  }

  togglePanel(panel: PanelName): void {
    this.setPanelOpen(panel, !this.isPanelOpen(panel));
  }

  setPanelOpen(panel: PanelName, open: boolean): void {
    if (this.isPanelOpen(panel) === open) return;
    const entry = panelById(panel);
    if (open && entry.freshOnOpen) this.setUi((ui) => ({ panelSerial: { ...ui.panelSerial, [panel]: (ui.panelSerial[panel] ?? 0) + 1 } }));
    if (!open && this.ui.panelMaximized === panel) this.setUi({ panelMaximized: null });
    const key = entry.keys.open;
    if (key) this.setApp((app) => ({ ...app, [key]: open }));
    else this.setUi((ui) => ({ panelsOpen: { ...ui.panelsOpen, [panel]: open } }));
  }

  setPanelWidth(panel: PanelName, width: number): void {
    const key = panelById(panel).keys.width;
    if (!key) return;
    const rounded = Math.round(width);
    this.setApp((app) => (app[key] === rounded ? app : { ...app, [key]: rounded }));
  }

  togglePanelMaximised(panel: PanelName): void {
    if (!panelById(panel).maximisable) return;
    this.setUi((ui) => ({ panelMaximized: ui.panelMaximized === panel ? null : panel }));
  }
}

// A panel's open flag lives in the stored record or, for pages and popovers, in memory only.
export function isPanelOpenIn(snapshot: Snapshot, panel: PanelName): boolean {
  const entry = panelById(panel);
  return entry.keys.open ? snapshot.app[entry.keys.open] : Boolean(snapshot.ui.panelsOpen[panel]);
}

// Every stored open flag false; widths stay as they are.
function allPanelsClosed(): Partial<AppState> {
  const closed: Partial<AppState> = {};
  for (const entry of PANELS) if (entry.keys.open) closed[entry.keys.open] = false;
  return closed;
}

function browserStorage(): KeyValueStorage | null {
  try {
    return typeof window !== 'undefined' ? window.localStorage : null;
  } catch {
    return null;
  }
}

export const store = new Store(browserStorage());

// Selecting inside the snapshot function re-renders a component only when its slice changes, so a pane's
// busy flag flickering does not re-render the frame. Selectors must return existing objects, not new ones.
export function useStore<T>(select: (snapshot: Snapshot) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.getSnapshot()));
}
