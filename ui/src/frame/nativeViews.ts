// Native web views (browser cards on a canvas) are drawn by the window above the page, so nothing the page
// lays over them would show: they hide while a full-frame page such as the memory page is open.
import { panelsPlaced } from '../panels/registry';
import { isPanelOpenIn, useStore, type Snapshot } from '../state/store';

const PAGES = panelsPlaced('page');

export function nativeViewsHidden(snapshot: Snapshot): boolean {
  return PAGES.some((entry) => isPanelOpenIn(snapshot, entry.id));
}

export function useNativeViewsHidden(): boolean {
  return useStore(nativeViewsHidden);
}
