import { describe, expect, it } from 'vitest';

import { clampMenu, clearPrefix, gridColumns, gridRows, lastFolderComponent, scaleCorrection } from './paneGeometry';

describe('grid', () => {
  it.each([
    [0, 1, 1],
    [1, 1, 1],
    [3, 3, 1],
    [4, 4, 1],
    [5, 4, 2],
    [8, 4, 2],
    [9, 4, 3],
    [12, 4, 3],
  ])('%i panes -> %i columns, %i rows', (count, columns, rows) => {
    expect(gridColumns(count)).toBe(columns);
    expect(gridRows(count)).toBe(rows);
  });
});

describe('lastFolderComponent', () => {
  it.each([
    ['/home/me/project', 'project'],
    ['/home/me/project///', 'project'],
    ['C:\\Users\\me\\app\\', 'app'],
    ['/', '/'],
    ['relative', 'relative'],
  ])('%j -> %j', (folder, expected) => {
    expect(lastFolderComponent(folder)).toBe(expected);
  });
});

describe('clampMenu', () => {
  it.each([
    [[100, 100, 1000, 800], { x: 100, y: 100 }],
    [[990, 790, 1000, 800], { x: 822, y: 700 }],
    [[50, 50, 100, 80], { x: 0, y: 0 }],
  ])('%j', (args, expected) => {
    const [x, y, w, h] = args as [number, number, number, number];
    expect(clampMenu(x, y, w, h)).toEqual(expected);
  });
});

describe('scaleCorrection', () => {
  const box = { left: 100, top: 50, width: 400, height: 200 };
  it('maps screen points of a half-size drawing back to layout points', () => {
    const map = scaleCorrection(box, 800, 400)!;
    expect(map(300, 150)).toEqual({ x: 500, y: 250 });
    expect(map(100, 50)).toEqual({ x: 100, y: 50 });
  });
  it.each([
    ['unscaled', 400, 200],
    ['within 0.001', 400.2, 200.1],
    ['no layout size', 0, 0],
  ])('%s needs no correction', (_, w, h) => {
    expect(scaleCorrection(box, w, h)).toBeNull();
  });
});

describe('clearPrefix', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'cls && '],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'clear; '],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'clear; '],
  ])('%s', (ua, expected) => {
    expect(clearPrefix(ua)).toBe(expected);
  });
});
