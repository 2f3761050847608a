// Every panel and page of the frame, described once. The toolbar, the side-panel host, the page and popover
// hosts, the persisted record and the layout rules read this table instead of knowing each panel; adding a
// panel is one folder `panels/<name>/`, one entry here, its view in `views.ts` and, if it needs them, its
// hooks in `hooks.ts` (docs/ui.md).
//
// Data only, DOM-free and React-free: the store and the persisted record read it under Vitest.
import type { AppState } from '../state/types';

export type PanelId = 'browser' | 'tasks' | 'skills' | 'preview' | 'git' | 'memory' | 'voice';

// side: a column right of the workspace body, beside the other open ones.
// page: over the whole frame (an overlay that closes on a click outside).
// popover: anchored under its toolbar toggle.
// window: only ever shown in a window of its own.
export type Placement = 'side' | 'page' | 'popover' | 'window';

// The persisted keys a panel's layout uses. Written with every save, not applied at start.
export type OpenKey = 'browserOpen' | 'previewOpen' | 'taskCenterOpen' | 'skillCenterOpen' | 'gitPanelOpen';
export type WidthKey = 'browserWidth' | 'previewWidth' | 'gitPanelWidth';

// What every panel view receives, and all it needs from the frame: anything else it reaches through store
// actions (`state/store`) and typed commands (`bridge/commands`).
export interface PanelProps {
  // The entry's title, for the panel's header.
  title: string;
  // The active workspace, its folder (the root every file and git command takes) and its active pane;
  // null when no workspace is open.
  workspaceId: string | null;
  root: string | null;
  activePaneId: string | null;
  // Filling the main area (a side panel maximized, or always in a pop-out window).
  maximized: boolean;
  // Shown alone in a pop-out window: no resize handle, the close control closes the window.
  popOut: boolean;
  onClose(): void;
  // Present only for an entry that can be maximized and is not in a pop-out.
  onToggleMaximize?(): void;
  // Present only in the main window for an entry with a pop-out: opens it (or brings it to the front).
  onPopOut?(): void;
  // Something is drawn over the frame (a full-frame page, a dialog): native views, which the window draws
  // above the page, must hide meanwhile.
  covered: boolean;
}

export interface ToolbarToggle {
  label: string;
  openTitle: string;
  closeTitle: string;
  // Groups are separated by a rule; the toolbar shows them in GROUP_ORDER.
  group: 'views' | 'agents' | 'voice';
}

export interface PanelWidth {
  initial: number;
  // Present for a resizable panel: the handle clamps to these, the maximum taken when a drag starts.
  min?: number;
  max?(windowWidth: number): number;
}

export interface PopOut {
  title: string;
  width: number;
  height: number;
  // The window's view starts afresh when the main window's workspace or its folder changes.
  freshOnContext?: boolean;
}

export interface PanelEntry {
  id: PanelId;
  title: string;
  placement: Placement;
  // Side panels only.
  width?: PanelWidth;
  resizable: boolean;
  maximizable: boolean;
  // Stored keys for the open flag and the width. A panel without a stored open flag keeps it in memory
  // (UiState.panelsOpen): every page and popover, and any new panel, since the record's keys are fixed.
  keys: { open?: OpenKey; width?: WidthKey };
  // Other stored keys the panel reads or writes (settings and records it owns).
  uses: readonly (keyof AppState)[];
  // Created afresh at every opening (the browser forgets its tabs).
  freshOnOpen: boolean;
  toolbar?: ToolbarToggle;
  popOut?: PopOut;
}

// In side order: open side panels stand left to right in this order.
export const PANELS: readonly PanelEntry[] = [
  {
    id: 'browser',
    title: 'Browser',
    placement: 'side',
    width: { initial: 440, min: 320, max: (w) => Math.min(w - 420, 920) },
    resizable: true,
    maximizable: false,
    keys: { open: 'browserOpen', width: 'browserWidth' },
    uses: [],
    freshOnOpen: true,
    toolbar: { label: 'Browser', openTitle: 'Open browser panel', closeTitle: 'Close browser panel', group: 'views' },
    popOut: { title: 'Korvel — Browser', width: 900, height: 800 },
  },
  {
    id: 'tasks',
    title: 'Agent Tasks',
    placement: 'side',
    width: { initial: 360 },
    resizable: false,
    maximizable: false,
    keys: { open: 'taskCenterOpen' },
    uses: ['workspaces'],
    freshOnOpen: false,
    toolbar: { label: 'Tasks', openTitle: 'Open task center', closeTitle: 'Close task center', group: 'agents' },
  },
  {
    id: 'skills',
    title: 'Agent Skills',
    placement: 'side',
    width: { initial: 360 },
    resizable: false,
    maximizable: false,
    keys: { open: 'skillCenterOpen' },
    uses: ['skills'],
    freshOnOpen: false,
    toolbar: { label: 'Skills', openTitle: 'Open skills', closeTitle: 'Close skills', group: 'agents' },
  },
  {
    id: 'preview',
    title: 'Project Preview',
    placement: 'side',
    width: { initial: 720, min: 520, max: (w) => Math.min(w - 280, 1200) },
    resizable: true,
    maximizable: true,
    keys: { open: 'previewOpen', width: 'previewWidth' },
    uses: [],
    freshOnOpen: false,
    toolbar: { label: 'Preview', openTitle: 'Open project preview', closeTitle: 'Close project preview', group: 'views' },
    popOut: { title: 'Korvel — Preview', width: 900, height: 800, freshOnContext: true },
  },
  {
    id: 'git',
    title: 'Git',
    placement: 'side',
    width: { initial: 420, min: 320, max: (w) => Math.min(w - 360, 680) },
    resizable: true,
    maximizable: true,
    keys: { open: 'gitPanelOpen', width: 'gitPanelWidth' },
    uses: [],
    freshOnOpen: false,
    toolbar: { label: 'Git', openTitle: 'Open Git panel', closeTitle: 'Close Git panel', group: 'views' },
    popOut: { title: 'Korvel — Git', width: 900, height: 800 },
  },
  {
    id: 'memory',
    title: 'Agent Memory',
    placement: 'page',
    resizable: false,
    maximizable: false,
    keys: {},
    uses: ['memoryAutoSave'],
    freshOnOpen: false,
    toolbar: { label: 'Memory', openTitle: 'Open agent memory', closeTitle: 'Close memory', group: 'agents' },
    popOut: { title: 'Korvel — Memory', width: 1100, height: 800 },
  },
  {
    id: 'voice',
    title: 'KVvoice',
    placement: 'popover',
    resizable: false,
    maximizable: false,
    keys: {},
    uses: ['voiceHistory', 'kvVoiceHotkey'],
    freshOnOpen: false,
    toolbar: { label: 'KVvoice', openTitle: 'Open KVvoice', closeTitle: 'Close KVvoice', group: 'voice' },
  },
];

export const GROUP_ORDER: readonly ToolbarToggle['group'][] = ['views', 'agents', 'voice'];

const BY_ID = new Map(PANELS.map((entry) => [entry.id, entry]));

export function panelById(id: PanelId): PanelEntry {
  return BY_ID.get(id)!;
}

export function panelsPlaced(placement: Placement): PanelEntry[] {
  return PANELS.filter((entry) => entry.placement === placement);
}

// Every stored layout key with its value at start: all panels closed at their initial widths.
export function initialPanelState(): Record<OpenKey, boolean> & Record<WidthKey, number> {
  const state = {} as Record<OpenKey, boolean> & Record<WidthKey, number>;
  for (const entry of PANELS) {
    if (entry.keys.open) state[entry.keys.open] = false;
    if (entry.keys.width && entry.width) state[entry.keys.width] = entry.width.initial;
  }
  return state;
}

// The width a side panel is shown at: its stored width, or its fixed one.
export function panelWidth(entry: PanelEntry, app: AppState): number {
  return entry.keys.width ? app[entry.keys.width] : (entry.width?.initial ?? 0);
}
