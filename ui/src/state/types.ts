// The records the page keeps and persists under "korvel.state.v1". Field names are the stored keys.

// Every kind of pane, named here only.
export const AGENT_KINDS = ['claude', 'codex', 'gemini', 'agy', 'custom', 'shell'] as const;
export type AgentKind = (typeof AGENT_KINDS)[number];
export type LayoutMode = 'tabs' | 'canvas';

export interface CardRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface TerminalRecord {
  id: string;
  title: string;
  kind: string;
  command?: string;
  args?: string[];
  cwd: string;
  startupCommand?: string;
  startupDelayMs?: number;
  startupInput?: string;
  startupInputTaskId?: string;
  startupInputDelayMs?: number;
  createdAt: number;
  exited: boolean;
  exitCode: number | null;
  savedBuffer?: string;
  card?: CardRect;
  // Transient: never written to storage.
  queuedInput?: string;
  queuedInputId?: string;
  queuedInputTaskId?: string;
  queuedPasteInput?: string;
  queuedPasteInputId?: string;
}

export type TaskStatus = 'draft' | 'running' | 'done' | 'failed';

export interface TaskRecord {
  id: string;
  prompt: string;
  agentKind: string;
  status: TaskStatus;
  createdAt: number;
  updatedAt: number;
  terminalId?: string;
}

export interface Viewport {
  panX: number;
  panY: number;
  zoom: number;
}

export interface BrowserCard {
  id: string;
  card: CardRect;
  url: string;
  createdAt: number;
}

export interface WorkspaceRecord {
  id: string;
  name: string;
  cwd: string;
  layout: LayoutMode;
  activeTerminalId: string | null;
  terminals: TerminalRecord[];
  tasks: TaskRecord[];
  viewport?: Viewport;
  browserCards?: BrowserCard[];
}

export interface Skill {
  id: string;
  name: string;
  description: string;
  instructions: string;
  createdAt: number;
  updatedAt: number;
}

export interface VoiceHistoryEntry {
  id: string;
  text: string;
  terminalTitle: string;
  workspaceName: string;
  createdAt?: number;
}

export interface HotkeyRecord {
  code: string;
  key: string;
  label: string;
  ctrl: boolean;
  shift: boolean;
  alt: boolean;
  meta: boolean;
}

export interface AppState {
  version: 1;
  themeName: string;
  onboardingComplete: boolean;
  activeWorkspaceId: string | null;
  workspaces: WorkspaceRecord[];
  skills: Skill[];
  voiceHistory: VoiceHistoryEntry[];
  kvVoiceHotkey: HotkeyRecord;
  soundNotificationsEnabled: boolean;
  memoryAutoSave: boolean;
  browserOpen: boolean;
  previewOpen: boolean;
  taskCenterOpen: boolean;
  skillCenterOpen: boolean;
  gitPanelOpen: boolean;
  browserWidth: number;
  previewWidth: number;
  gitPanelWidth: number;
}

export const GRID_PANE_LIMIT = 12;
