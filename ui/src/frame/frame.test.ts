import { describe, expect, it } from 'vitest';
import { createChimeGate } from '../sound/chime';
import { placeMenu } from './contextMenu';
import { dragWidth, fontPercent } from './layout';
import { shortcutFor, type KeyLike } from './shortcuts';

function key(fields: Partial<KeyLike>): KeyLike {
  return { key: '', code: '', ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...fields };
}

describe('keyboard shortcuts', () => {
  it.each([
    [key({ ctrlKey: true, key: '+', code: 'Equal', shiftKey: true }), 'font-up'],
    [key({ metaKey: true, key: '=', code: 'Equal' }), 'font-up'],
    [key({ ctrlKey: true, key: '+', code: 'NumpadAdd' }), 'font-up'],
    [key({ ctrlKey: true, key: '_', code: 'Minus', shiftKey: true }), 'font-down'],
    [key({ ctrlKey: true, key: '-', code: 'NumpadSubtract' }), 'font-down'],
    [key({ ctrlKey: true, altKey: true, key: '=', code: 'Equal' }), null],
    [key({ key: '=', code: 'Equal' }), null],
    [key({ ctrlKey: true, shiftKey: true, key: 'D', code: 'KeyD' }), 'new-shell'],
    [key({ metaKey: true, shiftKey: true, key: 'T', code: 'KeyT' }), 'new-shell'],
    [key({ ctrlKey: true, shiftKey: true, key: 'W', code: 'KeyW' }), 'close-pane'],
    [key({ ctrlKey: true, shiftKey: true, key: 'N', code: 'KeyN' }), 'launcher'],
    [key({ ctrlKey: true, key: 'd', code: 'KeyD' }), null],
    [key({ ctrlKey: true, shiftKey: true, key: 'M', code: 'KeyM' }), null],
  ])('%o -> %s', (event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

describe('frame geometry', () => {
  it.each([
    // panel, start width, press x, current x, window width, expected
    ['git', 420, 1000, 0, 1600, 680],
    ['git', 420, 1000, 0, 900, 540],
    ['git', 420, 1000, 1900, 1600, 320],
    ['browser', 440, 800, 700, 1920, 540],
    ['browser', 440, 800, 0, 1000, 580],
    ['preview', 720, 800, 0, 2400, 1200],
    ['preview', 720, 800, 0, 700, 520],
  ] as const)('%s panel from %i dragged %i -> %i in a %i-px window is %i wide', (panel, start, from, to, windowWidth, expected) => {
    const limits = { git: windowWidth - 360, browser: windowWidth - 420, preview: windowWidth - 280 };
    const max = Math.min(limits[panel], { git: 680, browser: 920, preview: 1200 }[panel]);
    expect(dragWidth(panel, start, from, to, max)).toBe(expected);
  });

  it('keeps the panel menu 8 px inside the window', () => {
    expect(placeMenu(10, 10, 800, 600)).toEqual({ x: 10, y: 10 });
    expect(placeMenu(790, 590, 800, 600)).toEqual({ x: 622, y: 500 });
    expect(placeMenu(-5, 2, 800, 600)).toEqual({ x: 8, y: 8 });
  });

  it.each([
    [13, '100%'],
    [9, '69%'],
    [24, '185%'],
    [14, '108%'],
  ])('font size %i shows %s', (size, text) => {
    expect(fontPercent(size)).toBe(text);
  });
});

describe('chime gate', () => {
  it('lets one chime through per 500 ms', () => {
    const gate = createChimeGate();
    expect([0, 200, 499, 500, 900, 1001].map(gate)).toEqual([true, false, false, true, false, true]);
  });
});
