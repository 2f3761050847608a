// The shape of the store: the persisted AppState and what lives only in memory. Types (and the one list a
// type is made of) only, so that the slices and the store can share them without importing each other.
import type { PanelId } from '../panels/registry';
import type { StoredState } from './persist';
import type { AppState, LayoutMode } from './types';

export type LauncherMode = 'replace' | 'append';
export type PanelName = PanelId;
// The settings dialog's sections in their order; some are the frame's, the others panels' (panels/hooks.ts).
export const SETTINGS_SECTIONS = ['Account', 'Appearance', 'Skills', 'Voice', 'Notifications', 'General'] as const;
export type SettingsSection = (typeof SETTINGS_SECTIONS)[number];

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
