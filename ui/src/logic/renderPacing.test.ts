import { describe, expect, it } from 'vitest';
import { FLOOD_BYTES, FLOOD_REDRAW_MS, FLOOD_WINDOW_MS, RenderPacer, TYPING_MS } from './renderPacing';

// A pane fed `bytes` every 10 ms from t=0 to `until`.
function fed(bytes: number, until: number): RenderPacer {
  const pacer = new RenderPacer();
  for (let t = 0; t <= until; t += 10) pacer.output(bytes, t);
  return pacer;
}

describe('RenderPacer', () => {
  it('draws every frame for output a person can read', () => {
    const pacer = fed(200, 1000);
    pacer.drew(1000);
    expect(pacer.flooding(1000)).toBe(false);
    expect(pacer.wait(1001)).toBe(0);
  });

  it('redraws a flooding pane only every FLOOD_REDRAW_MS', () => {
    const pacer = fed(16 * 1024, 1000);
    expect(pacer.flooding(1000)).toBe(true);
    expect(pacer.wait(1000)).toBe(0); // never drawn yet
    pacer.drew(1000);
    expect(pacer.wait(1010)).toBe(FLOOD_REDRAW_MS - 10);
    expect(pacer.wait(1000 + FLOOD_REDRAW_MS)).toBe(0);
  });

  it('counts a flood from its first window, before that window ends', () => {
    const pacer = new RenderPacer();
    pacer.output(FLOOD_BYTES, 0);
    pacer.drew(0);
    expect(pacer.wait(5)).toBeGreaterThan(0);
  });

  it('draws at once after a key, and again once the flood is over', () => {
    const pacer = fed(16 * 1024, 1000);
    pacer.drew(1000);
    pacer.typed(1005);
    expect(pacer.wait(1010)).toBe(0);
    for (let t = 1010; t <= 1400; t += 10) pacer.output(16 * 1024, t);
    pacer.drew(1250);
    expect(pacer.wait(1005 + TYPING_MS + 1)).toBeGreaterThan(0);
    // Quiet for two windows: no longer flooding.
    expect(pacer.wait(1400 + 2 * FLOOD_WINDOW_MS)).toBe(0);
  });
});
