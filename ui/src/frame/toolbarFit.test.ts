import { describe, expect, it } from 'vitest';

import { nextCollapsed, type ToolbarMeasure } from './toolbarFit';

const base: ToolbarMeasure = {
  collapsed: 0,
  total: 4,
  spare: 0,
  nameShown: 200,
  nameWhole: 200,
  overflowing: false,
  widths: [60, 70, 50, 40],
  moreWidth: 30,
};

describe('toolbar toggles in the More menu', () => {
  it.each<[string, Partial<ToolbarMeasure>, number]>([
    ['everything fits', { spare: 5 }, 0],
    ['the content runs past the edge', { overflowing: true }, 1],
    ['the name is squeezed below what it keeps', { nameShown: 100, nameWhole: 400 }, 1],
    ['a short name shown whole is not squeezed', { nameShown: 60, nameWhole: 60 }, 0],
    ['a short name cut is squeezed', { nameShown: 40, nameWhole: 60 }, 1],
    ['all are in the menu and still no room', { collapsed: 4, overflowing: true }, 4],
    ['one comes back when the spare room holds it and the slack', { collapsed: 2, spare: 82, nameShown: 140 }, 1],
    ['not when the room is a pixel short', { collapsed: 2, spare: 81, nameShown: 140 }, 2],
    ['the last comes back with the More button\'s place', { collapsed: 1, spare: 43, nameShown: 140 }, 0],
    ['or when the name has room to give beyond what it keeps', { collapsed: 2, nameShown: 222, nameWhole: 400 }, 1],
    ['but not below what it keeps', { collapsed: 2, nameShown: 221, nameWhole: 400 }, 2],
  ])('%s', (_name, change, expected) => {
    expect(nextCollapsed({ ...base, ...change })).toBe(expected);
  });

  it('settles without going back and forth as a toolbar narrows and widens', () => {
    // A model toolbar: fixed parts 300 px, name whole 250, toggles as in `base`, More 30; a group's rule
    // (11 px, not in the widths) goes away once two toggles are in the menu.
    const layout = (width: number, collapsed: number): ToolbarMeasure => {
      const rule = collapsed >= 2 ? 0 : 11;
      const shown = base.widths.slice(collapsed).reduce((a, b) => a + b, 0) + (collapsed > 0 ? base.moreWidth : 0) + rule;
      const room = width - 300 - shown;
      const nameShown = Math.max(0, Math.min(250, room));
      return { ...base, collapsed, nameWhole: 250, nameShown, spare: Math.max(0, room - 250), overflowing: room < 0 };
    };
    const settle = (width: number, start: number) => {
      let k = start;
      for (let step = 0; step < 10; step++) {
        const next = nextCollapsed(layout(width, k));
        if (next === k) return k;
        k = next;
      }
      throw new Error(`no rest at ${width} px`);
    };
    for (let width = 300; width <= 1000; width++) {
      const narrowed = settle(width, 0);
      const widened = settle(width, 4);
      expect(widened - narrowed, `at ${width} px`).toBeGreaterThanOrEqual(0);
      expect(widened - narrowed, `at ${width} px`).toBeLessThanOrEqual(1);
    }
    expect([settle(1000, 4), settle(600, 0), settle(600, 4), settle(450, 0)]).toEqual([0, 2, 2, 4]);
  });
});
