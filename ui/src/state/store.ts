// The page's one store: the persisted AppState plus what lives only in memory. The actions are the slices'
// (slices/): pure functions from one snapshot to the next, so that an action is one change, one save of
// the persisted part when it changed (a light save; screens are added by the periodic full save) and one
// notification.
import { useSyncExternalStore } from 'react';
import type { AgentDefinition } from '../agents/catalogue';
import { freshState, fullSave, writeState, type BufferProvider, type KeyValueStorage, type StoredState } from './persist';
import type { OpenRequest } from './records';
import { endSession } from './sessions';
import type { LauncherMode, PanelName, Snapshot, UiState } from './snapshot';
import * as canvas from './slices/canvas';
import * as panels from './slices/panels';
import * as panes from './slices/panes';
import * as settings from './slices/settings';
import * as skills from './slices/skills';
import * as tasks from './slices/tasks';
import * as workspaces from './slices/workspaces';
import type { AppState, CardRect, HotkeyRecord, LayoutMode, Skill, TaskStatus, VoiceHistoryEntry, Viewport, WorkspaceRecord } from './types';

export type { LauncherMode, PanelName, SettingsSection, Snapshot, UiState } from './snapshot';
export { SETTINGS_SECTIONS } from './snapshot';
export { FONT_SIZE_DEFAULT, FONT_SIZE_MAX, FONT_SIZE_MIN, clampFontSize } from './slices/settings';
export { isPanelOpenIn } from './slices/panels';

function initialUi(): UiState {
  return {
    fontSize: settings.FONT_SIZE_DEFAULT,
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

  // The one way a snapshot changes. A pane that is no longer in the state has its session ended here, so
  // every way of removing panes (closing one, a workspace, replacing the workspaces) ends each session once.
  private commit(next: Snapshot): void {
    const previous = this.snapshot;
    if (next === previous) return;
    this.snapshot = next;
    if (next.app !== previous.app) {
      if (next.app.workspaces !== previous.app.workspaces) this.endRemovedSessions(previous.app, next.app);
      this.lightSave();
    }
    for (const listener of [...this.listeners]) listener();
  }

  private endRemovedSessions(before: AppState, after: AppState): void {
    const kept = panes.paneIds(after.workspaces);
    for (const id of panes.paneIds(before.workspaces)) if (!kept.has(id)) endSession(id);
  }

  private apply(action: (s: Snapshot) => Snapshot): void {
    this.commit(action(this.snapshot));
  }

  setApp(update: (app: AppState) => AppState): void {
    const app = update(this.snapshot.app);
    if (app !== this.snapshot.app) this.commit({ ...this.snapshot, app });
  }

  setUi(update: Partial<UiState> | ((ui: UiState) => Partial<UiState>)): void {
    const patch = typeof update === 'function' ? update(this.snapshot.ui) : update;
    this.commit({ ...this.snapshot, ui: { ...this.snapshot.ui, ...patch } });
  }

  lightSave(): boolean {
    return writeState(this.storage, this.snapshot.app);
  }

  fullSave(): boolean {
    return fullSave(this.storage, this.snapshot.app, this.bufferProvider);
  }

  // Ends every pane's session: the page is going, and a restored session will start new ones.
  endAllSessions(): void {
    for (const id of panes.paneIds(this.app.workspaces)) endSession(id);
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
    for (const listener of [...this.listeners]) listener();
  }

  restoreSession(): void {
    this.apply(workspaces.restoreSession);
  }

  startFresh(): void {
    this.apply(workspaces.startFresh);
  }

  // ---- launcher and workspaces ----

  openLauncher(mode: LauncherMode, layout: LayoutMode = 'tabs'): void {
    this.apply((s) => workspaces.openLauncher(s, mode, layout));
  }

  closeLauncher(): void {
    this.apply(workspaces.closeLauncher);
  }

  openWorkspace(request: OpenRequest): WorkspaceRecord {
    const { next, workspace } = workspaces.openWorkspace(this.snapshot, request);
    this.commit(next);
    return workspace;
  }

  selectWorkspace(id: string): void {
    this.apply((s) => workspaces.selectWorkspace(s, id));
  }

  renameWorkspace(id: string, name: string): void {
    this.apply((s) => workspaces.renameWorkspace(s, id, name));
  }

  closeWorkspace(id: string): void {
    const workspace = this.app.workspaces.find((w) => w.id === id);
    if (!workspace) return;
    try {
      this.onBeforeWorkspaceClose(workspace);
    } catch {
      // the workspace closes whatever the capture does
    }
    this.apply((s) => workspaces.closeWorkspace(s, id));
  }

  activeWorkspace(): WorkspaceRecord | undefined {
    return workspaces.activeWorkspace(this.app);
  }

  // ---- panes ----

  // False when the workspace is unknown or its grid is full.
  openPane(workspaceId: string, definition: AgentDefinition): boolean {
    const before = this.snapshot;
    this.apply((s) => panes.openPane(s, workspaceId, definition));
    return this.snapshot !== before;
  }

  // A task still running on a closed pane did not finish.
  closePane(workspaceId: string, paneId: string): void {
    this.apply((s) => {
      const pane = s.app.workspaces.find((w) => w.id === workspaceId)?.terminals.find((t) => t.id === paneId);
      const { next } = tasks.settlePaneTasks(s, workspaceId, paneId, pane?.exited ? pane.exitCode : null, Date.now());
      return panes.closePane(next, workspaceId, paneId);
    });
  }

  closeActivePane(): void {
    const workspace = this.activeWorkspace();
    if (workspace?.activeTerminalId) this.closePane(workspace.id, workspace.activeTerminalId);
  }

  renamePane(workspaceId: string, paneId: string, title: string): void {
    this.apply((s) => panes.renamePane(s, workspaceId, paneId, title));
  }

  swapPanes(workspaceId: string, a: string, b: string): void {
    this.apply((s) => panes.swapPanes(s, workspaceId, a, b));
  }

  setActivePane(workspaceId: string, paneId: string): void {
    this.apply((s) => panes.setActivePane(s, workspaceId, paneId));
  }

  toggleMaximize(workspaceId: string, paneId: string): void {
    this.apply((s) => panes.toggleMaximize(s, workspaceId, paneId));
  }

  // ---- canvas ----

  addTerminalCards(workspaceId: string, cards: ReadonlyArray<{ definition: AgentDefinition; card: CardRect }>): void {
    this.apply((s) => canvas.addTerminalCards(s, workspaceId, cards));
  }

  setTerminalCard(workspaceId: string, paneId: string, card: CardRect): void {
    this.apply((s) => canvas.setTerminalCard(s, workspaceId, paneId, card));
  }

  setViewport(workspaceId: string, viewport: Viewport): void {
    this.apply((s) => canvas.setViewport(s, workspaceId, viewport));
  }

  // The new card's id, or null when the workspace is no canvas.
  addBrowserCard(workspaceId: string, card: CardRect, url: string): string | null {
    const { next, id } = canvas.addBrowserCard(this.snapshot, workspaceId, card, url);
    this.commit(next);
    return id;
  }

  setBrowserCardRect(workspaceId: string, cardId: string, card: CardRect): void {
    this.apply((s) => canvas.setBrowserCardRect(s, workspaceId, cardId, card));
  }

  setBrowserCardUrl(workspaceId: string, cardId: string, url: string): void {
    this.apply((s) => canvas.setBrowserCardUrl(s, workspaceId, cardId, url));
  }

  closeBrowserCard(workspaceId: string, cardId: string): void {
    this.apply((s) => canvas.closeBrowserCard(s, workspaceId, cardId));
  }

  // ---- pane reports ----

  private chime(): void {
    if (this.app.soundNotificationsEnabled) this.onChime();
  }

  // Either the pane's running tasks end with it or the process itself ended: one chime either way.
  onPaneExit(paneId: string, code: number | null): void {
    this.apply((s) => {
      const workspaceId = workspaces.workspaceOfPane(s.app, paneId)?.id;
      const settled = workspaceId ? tasks.settlePaneTasks(s, workspaceId, paneId, code, Date.now()).next : s;
      return panes.markExited(settled, paneId, code);
    });
    this.chime();
  }

  onTaskStatus(paneId: string, status: 'done' | 'failed', taskId?: string): void {
    const { next, settled } = tasks.settleTask(this.snapshot, paneId, status, taskId, Date.now());
    this.commit(next);
    if (settled) this.chime();
  }

  // ---- tasks ----

  // False when the run could not happen (see tasks.runTask).
  runTask(request: tasks.RunRequest): boolean {
    const before = this.snapshot;
    this.apply((s) => tasks.runTask(s, request, Date.now()));
    return this.snapshot !== before;
  }

  setTaskStatus(workspaceId: string, taskId: string, status: TaskStatus): void {
    this.apply((s) => tasks.setTaskStatus(s, workspaceId, taskId, status, Date.now()));
  }

  deleteTask(workspaceId: string, taskId: string): void {
    this.apply((s) => tasks.deleteTask(s, workspaceId, taskId));
  }

  onCommandComplete(paneId: string): void {
    if (!tasks.hasRunningTask(this.app, paneId)) this.chime();
  }

  onBusyChange(paneId: string, busy: boolean): void {
    this.apply((s) => panes.setBusy(s, paneId, busy));
  }

  // ---- settings and skills ----

  setTheme(name: string): void {
    this.apply((s) => settings.setTheme(s, name));
  }

  setSound(enabled: boolean): void {
    this.apply((s) => settings.setSound(s, enabled));
  }

  addVoiceHistory(entry: VoiceHistoryEntry): void {
    this.apply((s) => settings.addVoiceHistory(s, entry));
  }

  clearVoiceHistory(): void {
    this.apply(settings.clearVoiceHistory);
  }

  setVoiceHotkey(hotkey: HotkeyRecord): void {
    this.apply((s) => settings.setVoiceHotkey(s, hotkey));
  }

  setMemoryAutoSave(on: boolean): void {
    this.apply((s) => settings.setMemoryAutoSave(s, on));
  }

  setFontSize(size: number): void {
    this.apply((s) => settings.setFontSize(s, size));
  }

  changeFontSize(delta: number): void {
    this.setFontSize(this.ui.fontSize + delta);
  }

  saveSkill(skill: Skill): void {
    this.apply((s) => skills.saveSkill(s, skill));
  }

  deleteSkill(id: string): void {
    this.apply((s) => skills.deleteSkill(s, id));
  }

  applySkillToPane(paneId: string, skillId: string): boolean {
    const workspace = workspaces.workspaceOfPane(this.app, paneId);
    return workspace ? this.applySkill(workspace.id, paneId, skillId) : false;
  }

  // Inserts the skill into the pane (no Enter) and makes the pane the active one of its workspace.
  applySkill(workspaceId: string, paneId: string, skillId: string): boolean {
    const before = this.snapshot;
    this.apply((s) => skills.applySkill(s, workspaceId, paneId, skillId, Date.now()));
    return this.snapshot !== before;
  }

  // ---- panels ----

  isPanelOpen(panel: PanelName): boolean {
    return panels.isPanelOpenIn(this.snapshot, panel);
  }

  togglePanel(panel: PanelName): void {
    this.setPanelOpen(panel, !this.isPanelOpen(panel));
  }

  setPanelOpen(panel: PanelName, open: boolean): void {
    this.apply((s) => panels.setPanelOpen(s, panel, open));
  }

  setPanelWidth(panel: PanelName, width: number): void {
    this.apply((s) => panels.setPanelWidth(s, panel, width));
  }

  togglePanelMaximized(panel: PanelName): void {
    this.apply((s) => panels.togglePanelMaximized(s, panel));
  }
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
