// Side panels, pages and popovers, through their registry entries: open flags, widths, maximizing.
import { PANELS, panelById } from '../../panels/registry';
import type { PanelName, Snapshot } from '../snapshot';
import type { AppState } from '../types';

// A panel's open flag lives in the stored record or, for those without a stored key, in memory only.
export function isPanelOpenIn(s: Snapshot, panel: PanelName): boolean {
  const entry = panelById(panel);
  return entry.keys.open ? s.app[entry.keys.open] : Boolean(s.ui.panelsOpen[panel]);
}

// Every stored open flag false; widths stay as they are.
export function allPanelsClosed(): Partial<AppState> {
  const closed: Partial<AppState> = {};
  for (const entry of PANELS) if (entry.keys.open) closed[entry.keys.open] = false;
  return closed;
}

export function setPanelOpen(s: Snapshot, panel: PanelName, open: boolean): Snapshot {
  if (isPanelOpenIn(s, panel) === open) return s;
  const entry = panelById(panel);
  let ui = s.ui;
  if (open && entry.freshOnOpen) ui = { ...ui, panelSerial: { ...ui.panelSerial, [panel]: (ui.panelSerial[panel] ?? 0) + 1 } };
  if (!open && ui.panelMaximized === panel) ui = { ...ui, panelMaximized: null };
  const key = entry.keys.open;
  if (key) return { ui, app: { ...s.app, [key]: open } };
  return { app: s.app, ui: { ...ui, panelsOpen: { ...ui.panelsOpen, [panel]: open } } };
}

export function setPanelWidth(s: Snapshot, panel: PanelName, width: number): Snapshot {
  const key = panelById(panel).keys.width;
  const rounded = Math.round(width);
  if (!key || s.app[key] === rounded) return s;
  return { ...s, app: { ...s.app, [key]: rounded } };
}

export function togglePanelMaximized(s: Snapshot, panel: PanelName): Snapshot {
  if (!panelById(panel).maximizable) return s;
  return { ...s, ui: { ...s.ui, panelMaximized: s.ui.panelMaximized === panel ? null : panel } };
}
