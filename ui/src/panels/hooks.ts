// What panels add to the frame besides their views: work started with the main window, a section of the
// settings dialog, a button in the sidebar's foot, and the panel at work while its view may be closed. The
// frame reads this list instead of naming panels; adding a panel's hooks is one entry here.
import type { ComponentType } from 'react';
import type { SettingsSection, Store } from '../state/store';
import type { WorkspaceRecord } from '../state/types';
import { accountHooks } from './account/hooks';
import { memoryHooks } from './memory/hooks';
import type { PanelId } from './registry';
import { skillsHooks } from './skills/hooks';
import { voiceHooks } from './voice/hooks';

export interface Installed {
  dispose(): void;
  // Before a workspace's panes go.
  beforeWorkspaceClose?(workspace: WorkspaceRecord): void;
  // Before the window closes; the frame bounds the wait.
  beforeWindowClose?(): Promise<void>;
}

// A dictation on its way: the panel's toggle stays pressed, and the pane it goes to shows it.
export interface PanelActivity {
  paneId: string | null;
  state: 'recording' | 'transcribing';
}

export interface PanelHooks {
  // The registry entry these belong to; none for the account, which has no view of its own.
  panel?: PanelId;
  // Started once in the main window, never in a pop-out (which must leave the store alone).
  install?(store: Store): Installed;
  settings?: { section: SettingsSection; View: ComponentType };
  // Above "Settings" in the sidebar's foot; `onOpen` opens the panel's settings section.
  sidebarButton?: ComponentType<{ onOpen(): void }>;
  // Null while idle. A React hook: called on every render of the toolbar and the grid.
  useActivity?(): PanelActivity | null;
}

// In start order: the dictation hotkey listens before anything installed after it, the shortcuts included.
export const PANEL_HOOKS: readonly PanelHooks[] = [voiceHooks, memoryHooks, skillsHooks, accountHooks];

// Starts every panel's work; the answer undoes it all and runs the panels' steps around closing.
export function installPanels(store: Store, hooks: readonly PanelHooks[] = PANEL_HOOKS): Required<Installed> {
  const installed = hooks.flatMap((entry) => (entry.install ? [entry.install(store)] : []));
  return {
    dispose: () => {
      for (const one of [...installed].reverse()) one.dispose();
    },
    beforeWorkspaceClose: (workspace) => {
      for (const one of installed) {
        try {
          one.beforeWorkspaceClose?.(workspace);
        } catch {
          // the workspace closes whatever a panel does
        }
      }
    },
    beforeWindowClose: () =>
      Promise.all(installed.map((one) => one.beforeWindowClose?.().catch(() => undefined))).then(() => undefined),
  };
}

export function settingsView(section: SettingsSection): ComponentType | undefined {
  return PANEL_HOOKS.find((entry) => entry.settings?.section === section)?.settings?.View;
}

const ACTIVE = PANEL_HOOKS.filter((entry) => entry.panel && entry.useActivity);

// The first panel at work, if any.
export function usePanelActivity(): (PanelActivity & { panel: PanelId }) | null {
  let found: (PanelActivity & { panel: PanelId }) | null = null;
  // The list never changes, so the hooks run in the same order on every render.
  for (const entry of ACTIVE) {
    const activity = entry.useActivity!();
    if (activity && !found) found = { ...activity, panel: entry.panel! };
  }
  return found;
}
