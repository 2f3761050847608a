// The canvas's arithmetic: world and screen points, zoom around a point, the background grid, card sizes and
// where new cards go. DOM-free.
import type { CardRect, Viewport } from '../../../state/types';

export const ZOOM_MIN = 0.15;
export const ZOOM_MAX = 3.5;
export const ZOOM_STEP = 1.12;
export const GRID_UNIT = 24;
// Below this many screen pixels the grid's cells are doubled, above the other they are halved.
export const GRID_MIN_PX = 14;
export const GRID_MAX_PX = 56;
// Pixels (horizontal plus vertical) a press must travel before it counts as a move.
export const MOVE_THRESHOLD = 4;
// New cards step this far down and right of the one before.
export const CASCADE = 40;

export type CardKind = 'terminal' | 'browser';
export type Edge = 'e' | 's' | 'se';

export const CARD_SIZES: Record<CardKind, { w: number; h: number; minW: number; minH: number }> = {
  terminal: { w: 480, h: 340, minW: 280, minH: 160 },
  browser: { w: 720, h: 520, minW: 320, minH: 220 },
};

export interface Point {
  x: number;
  y: number;
}

export interface Size {
  width: number;
  height: number;
}

// The surface's size until it is first measured.
export const DEFAULT_SURFACE: Size = { width: 800, height: 600 };

// A canvas never given a viewport shows the world origin in the middle of its surface.
export function viewportOr(viewport: Viewport | undefined, surface: Size): Viewport {
  return viewport ?? { panX: surface.width / 2, panY: surface.height / 2, zoom: 1 };
}

export function toScreen(world: Point, v: Viewport): Point {
  return { x: world.x * v.zoom + v.panX, y: world.y * v.zoom + v.panY };
}

export function toWorld(screen: Point, v: Viewport): Point {
  return { x: (screen.x - v.panX) / v.zoom, y: (screen.y - v.panY) / v.zoom };
}

export function clampZoom(zoom: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

// The new zoom, with the pan moved so that the world point under `at` stays under it.
export function zoomAt(v: Viewport, zoom: number, at: Point): Viewport {
  const next = clampZoom(zoom);
  if (next === v.zoom) return v;
  const world = toWorld(at, v);
  return { zoom: next, panX: at.x - world.x * next, panY: at.y - world.y * next };
}

// One wheel notch (or a keyboard step): in for a negative delta, out for a positive one.
export function zoomStep(v: Viewport, direction: 1 | -1, at: Point): Viewport {
  return zoomAt(v, direction > 0 ? v.zoom * ZOOM_STEP : v.zoom / ZOOM_STEP, at);
}

// The grid cell on screen: 24 units at the zoom, doubled or halved until it sits between the two bounds.
export function gridCell(zoom: number): number {
  let cell = GRID_UNIT * zoom;
  if (!(cell > 0) || !Number.isFinite(cell)) return GRID_UNIT;
  while (cell < GRID_MIN_PX) cell *= 2;
  while (cell > GRID_MAX_PX) cell /= 2;
  return cell;
}

// The world point of a default terminal card's corner that puts the card in the middle of the view.
export function viewCentre(v: Viewport, surface: Size): Point {
  const size = CARD_SIZES.terminal;
  return {
    x: (surface.width / 2 - v.panX) / v.zoom - size.w / 2,
    y: (surface.height / 2 - v.panY) / v.zoom - size.h / 2,
  };
}

// Card `index` of a run added at the view's centre: each one 40 units down and right of the one before.
export function cascadeCard(centre: Point, index: number): CardRect {
  const size = CARD_SIZES.terminal;
  return { x: centre.x + CASCADE * index, y: centre.y + CASCADE * index, w: size.w, h: size.h };
}

// A browser card centred on a world point.
export function browserCardAt(world: Point): CardRect {
  const size = CARD_SIZES.browser;
  return { x: world.x - size.w / 2, y: world.y - size.h / 2, w: size.w, h: size.h };
}

// A screen movement of the pointer applied to the card being resized: the edge says which sides follow,
// and neither side goes below the kind's minimum.
export function resizeCard(card: CardRect, kind: CardKind, edge: Edge, dx: number, dy: number, zoom: number): CardRect {
  const size = CARD_SIZES[kind];
  return {
    ...card,
    w: edge === 's' ? card.w : Math.max(size.minW, card.w + dx / zoom),
    h: edge === 'e' ? card.h : Math.max(size.minH, card.h + dy / zoom),
  };
}

export function moveCard(card: CardRect, dx: number, dy: number, zoom: number): CardRect {
  return { ...card, x: card.x + dx / zoom, y: card.y + dy / zoom };
}

export function moved(from: Point, to: Point): boolean {
  return Math.abs(to.x - from.x) + Math.abs(to.y - from.y) > MOVE_THRESHOLD;
}

// The view that shows every card with a margin, at no more than 100 %; the same view when there are none.
export function fitCards(cards: readonly CardRect[], surface: Size, v: Viewport, margin = 48): Viewport {
  if (cards.length === 0) return v;
  const left = Math.min(...cards.map((c) => c.x));
  const top = Math.min(...cards.map((c) => c.y));
  const right = Math.max(...cards.map((c) => c.x + c.w));
  const bottom = Math.max(...cards.map((c) => c.y + c.h));
  const room = { width: Math.max(1, surface.width - 2 * margin), height: Math.max(1, surface.height - 2 * margin) };
  const zoom = clampZoom(Math.min(1, room.width / Math.max(1, right - left), room.height / Math.max(1, bottom - top)));
  return {
    zoom,
    panX: surface.width / 2 - ((left + right) / 2) * zoom,
    panY: surface.height / 2 - ((top + bottom) / 2) * zoom,
  };
}

// Whether a card lies within `margin` screen pixels of the surface: far-off cards are not drawn.
export function nearView(card: CardRect, v: Viewport, surface: Size, margin: number): boolean {
  const left = card.x * v.zoom + v.panX;
  const top = card.y * v.zoom + v.panY;
  return (
    left + card.w * v.zoom >= -margin &&
    top + card.h * v.zoom >= -margin &&
    left <= surface.width + margin &&
    top <= surface.height + margin
  );
}

// A measured size counts as a change only past a pixel, so that sub-pixel jitter does not re-render.
export function sizeChanged(before: Size, after: Size): boolean {
  return Math.abs(before.width - after.width) > 1 || Math.abs(before.height - after.height) > 1;
}
