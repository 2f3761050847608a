// Native web views (browser cards on a canvas, browser panel tabs) are drawn by the window above the page, so
// nothing the page lays over them would show: they hide while anything covers the frame (a full-frame page such
// as the memory page, the settings dialog, the launcher, the restore prompt).
import { panelsPlaced } from '../panels/registry';
import { isPanelOpenIn, useStore, type Snapshot } from '../state/store';

const PAGES = panelsPlaced('page');

export function nativeViewsHidden(snapshot: Snapshot): boolean {
  const ui = snapshot.ui;
  if (ui.settingsOpen || ui.launcherOpen || ui.previousSession) return true;
  return PAGES.some((entry) => isPanelOpenIn(snapshot, entry.id));
}

export function useNativeViewsHidden(): boolean {
  return useStore(nativeViewsHidden);
}
