import { describe, expect, it } from 'vitest';
import { agentByKind } from '../../../agents/catalogue';
import { dialogCards, noCounts, summary } from './adding';
import {
  browserCardAt,
  fitCards,
  gridCell,
  moved,
  nearView,
  resizeCard,
  toScreen,
  toWorld,
  viewCentre,
  viewportOr,
  zoomAt,
  zoomStep,
  type Edge,
} from './geometry';

const v = (panX: number, panY: number, zoom: number) => ({ panX, panY, zoom });

describe('screen and world', () => {
  it.each([
    [v(0, 0, 1), { x: 10, y: 20 }, { x: 10, y: 20 }],
    [v(100, -50, 1), { x: 0, y: 0 }, { x: 100, y: -50 }],
    [v(100, 50, 2), { x: 10, y: -5 }, { x: 120, y: 40 }],
    [v(-30, 12, 0.5), { x: -100, y: 40 }, { x: -80, y: 32 }],
  ])('%o maps world %o to screen %o and back', (view, world, screen) => {
    expect(toScreen(world, view)).toEqual(screen);
    expect(toWorld(screen, view)).toEqual(world);
  });

  it('shows a canvas without a viewport with the origin in the middle of its surface', () => {
    expect(viewportOr(undefined, { width: 1000, height: 600 })).toEqual(v(500, 300, 1));
    expect(viewportOr(v(1, 2, 3), { width: 1000, height: 600 })).toEqual(v(1, 2, 3));
  });
});

describe('zoom around a point', () => {
  it.each([
    ['in', v(0, 0, 1), 1.12 * 1.12, 1.2544],
    ['out', v(40, -10, 2), 1 / 1.12, 2 / 1.12],
    ['past the top', v(0, 0, 3.3), 10, 3.5],
    ['past the bottom', v(0, 0, 0.2), 0.01, 0.15],
  ])('%s keeps the world point under the pointer', (_name, view, factor, zoom) => {
    const at = { x: 317, y: 211 };
    const before = toWorld(at, view);
    const next = zoomAt(view, view.zoom * factor, at);
    expect(next.zoom).toBeCloseTo(zoom, 10);
    const after = toWorld(at, next);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it('stops at 15 % and 350 %, leaving the view as it was there', () => {
    const low = v(5, 5, 0.15);
    const high = v(5, 5, 3.5);
    expect(zoomStep(low, -1, { x: 0, y: 0 })).toBe(low);
    expect(zoomStep(high, 1, { x: 0, y: 0 })).toBe(high);
    expect(zoomStep(v(0, 0, 1), 1, { x: 0, y: 0 }).zoom).toBeCloseTo(1.12);
  });
});

describe('grid cell', () => {
  it.each([
    [1, 24],
    [0.5, 24], // 12 px is under 14: doubled
    [14 / 24, 14], // exactly 14 stays
    [13.9 / 24, 27.8],
    [0.15, 14.4], // 3.6 doubled twice
    [56 / 24, 56], // exactly 56 stays
    [57 / 24, 28.5],
    [3.5, 42], // 84 halved once
  ])('zoom %d draws cells of %d px', (zoom, px) => {
    expect(gridCell(zoom)).toBeCloseTo(px, 9);
  });
});

describe('resizing and moving cards', () => {
  const card = { x: 10, y: 20, w: 400, h: 300 };
  it.each<[string, 'terminal' | 'browser', Edge, number, number, number, { w: number; h: number }]>([
    ['terminal corner, far below the minimum', 'terminal', 'se', -1000, -1000, 1, { w: 280, h: 160 }],
    ['terminal corner at zoom 2', 'terminal', 'se', 100, -40, 2, { w: 450, h: 280 }],
    ['browser right edge: width only', 'browser', 'e', 60, 500, 1, { w: 460, h: 300 }],
    ['browser right edge below the minimum', 'browser', 'e', -500, 0, 1, { w: 320, h: 300 }],
    ['browser bottom edge: height only', 'browser', 's', 500, -60, 1, { w: 400, h: 240 }],
    ['browser bottom edge below the minimum', 'browser', 's', 0, -500, 1, { w: 400, h: 220 }],
    ['browser corner below the minimum', 'browser', 'se', -500, -500, 0.5, { w: 320, h: 220 }],
  ])('%s', (_name, kind, edge, dx, dy, zoom, size) => {
    expect(resizeCard(card, kind, edge, dx, dy, zoom)).toEqual({ x: 10, y: 20, ...size });
  });

  it('counts a press as a move only past 4 pixels, horizontal plus vertical', () => {
    expect(moved({ x: 0, y: 0 }, { x: 2, y: 2 })).toBe(false);
    expect(moved({ x: 0, y: 0 }, { x: 3, y: -2 })).toBe(true);
  });
});

describe('placing cards', () => {
  const surface = { width: 1000, height: 800 };

  it('adds three Claude Code cards 40 units apart from the view centre, on from the cards already there', () => {
    const view = v(100, 50, 2);
    const centre = viewCentre(view, surface);
    expect(centre).toEqual({ x: (500 - 100) / 2 - 240, y: (400 - 50) / 2 - 170 });
    const cards = dialogCards({ ...noCounts(), claude: 3 }, '', centre, 2);
    expect(cards.map((c) => c.definition.kind)).toEqual(['claude', 'claude', 'claude']);
    expect(cards.map((c) => c.card)).toEqual([0, 1, 2].map((i) => ({ x: centre.x + 40 * (2 + i), y: centre.y + 40 * (2 + i), w: 480, h: 340 })));
  });

  it('creates kinds in the dialog order, custom ones with the typed command', () => {
    const cards = dialogCards({ ...noCounts(), custom: 1, agy: 1, claude: 2, shell: 1, gemini: 1, codex: 1 }, ' opencode ', { x: 0, y: 0 }, 0);
    expect(cards.map((c) => c.definition.label)).toEqual([
      'Shell', 'Claude Code', 'Claude Code', 'Codex CLI', 'Gemini CLI', 'Agy', 'Custom: opencode',
    ]);
    expect(cards[6].definition.command).toBe('opencode');
    expect(cards.map((c) => c.card.x)).toEqual([0, 40, 80, 120, 160, 200, 240]);
    expect(cards[0].definition).toBe(agentByKind('shell'));
  });

  it.each([
    [0, 'None selected'],
    [1, '1 agent to add'],
    [3, '3 agents to add'],
  ])('summarises %d as %j', (total, text) => {
    expect(summary(total)).toBe(text);
  });

  it('centres a browser card on the clicked world point', () => {
    expect(browserCardAt({ x: 100, y: 100 })).toEqual({ x: -260, y: -160, w: 720, h: 520 });
  });

  it('fits every card into the view at no more than 100 %', () => {
    const cards = [
      { x: -240, y: -170, w: 480, h: 340 },
      { x: 840, y: 230, w: 480, h: 340 },
    ];
    const fit = fitCards(cards, surface, v(0, 0, 3));
    for (const card of cards) {
      const a = toScreen({ x: card.x, y: card.y }, fit);
      const b = toScreen({ x: card.x + card.w, y: card.y + card.h }, fit);
      expect(Math.min(a.x, a.y)).toBeGreaterThanOrEqual(47.9);
      expect(b.x).toBeLessThanOrEqual(surface.width - 47.9);
      expect(b.y).toBeLessThanOrEqual(surface.height - 47.9);
    }
    expect(fitCards([{ x: 0, y: 0, w: 100, h: 100 }], surface, v(0, 0, 3)).zoom).toBe(1);
  });

  it('counts a card as near the view within the margin only', () => {
    const view = v(0, 0, 1);
    expect(nearView({ x: 900, y: 0, w: 100, h: 100 }, view, surface, 0)).toBe(true);
    expect(nearView({ x: 1100, y: 0, w: 100, h: 100 }, view, surface, 50)).toBe(false);
    expect(nearView({ x: 1100, y: 0, w: 100, h: 100 }, view, surface, 150)).toBe(true);
    expect(nearView({ x: -300, y: -300, w: 100, h: 100 }, v(0, 0, 2), surface, 350)).toBe(false);
  });
});
