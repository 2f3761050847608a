// Sizes of the frame that are rules rather than styling. The panels' widths and limits are their registry
// entries'.
import { panelById, type PanelId } from '../panels/registry';
import { FONT_SIZE_DEFAULT } from '../state/store';

// The largest width a resizable panel may be dragged to in a window this wide.
export function maxPanelWidth(panel: PanelId, windowWidth: number): number {
  const width = panelById(panel).width;
  return width?.max ? width.max(windowWidth) : (width?.initial ?? 0);
}

// The handle sits on the panel's left edge, so dragging left widens it. On a window too narrow for the
// maximum the minimum wins.
export function dragWidth(panel: PanelId, startWidth: number, startX: number, x: number, maxWidth: number): number {
  const min = panelById(panel).width?.min ?? 0;
  const wanted = startWidth + (startX - x);
  return Math.max(min, Math.min(wanted, maxWidth));
}

export function fontPercent(size: number): string {
  return `${Math.round((size / FONT_SIZE_DEFAULT) * 100)}%`;
}
