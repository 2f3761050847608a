// Sizes of the frame that are rules rather than styling.
import { FONT_SIZE_DEFAULT } from '../state/store';

export type ResizablePanel = 'browser' | 'preview' | 'git';

export const PANEL_LIMITS: Record<ResizablePanel, { min: number; max(windowWidth: number): number }> = {
  browser: { min: 320, max: (width) => Math.min(width - 420, 920) },
  preview: { min: 520, max: (width) => Math.min(width - 280, 1200) },
  git: { min: 320, max: (width) => Math.min(width - 360, 680) },
};

// The handle sits on the panel's left edge, so dragging left widens it. On a window too narrow for the
// maximum the minimum wins.
export function dragWidth(panel: ResizablePanel, startWidth: number, startX: number, x: number, maxWidth: number): number {
  const { min } = PANEL_LIMITS[panel];
  const wanted = startWidth + (startX - x);
  return Math.max(min, Math.min(wanted, maxWidth));
}

export function fontPercent(size: number): string {
  return `${Math.round((size / FONT_SIZE_DEFAULT) * 100)}%`;
}
