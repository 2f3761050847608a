// When a pane's screen is redrawn. A pane printing faster than anyone can read is redrawn a few times a
// second instead of every frame, so its frames stop crowding out parsing and the other panes; a key typed
// into it, or its output going quiet, draws at once, so echo and the final screen are never late.

// Output of at least FLOOD_BYTES within FLOOD_WINDOW_MS makes a pane flood.
export const FLOOD_BYTES = 48 * 1024;
export const FLOOD_WINDOW_MS = 250;
// How often a flooding pane is redrawn.
export const FLOOD_REDRAW_MS = 100;
// After a key, every frame is drawn for this long, so the echo never waits for the flood's next redraw.
export const TYPING_MS = 250;

export class RenderPacer {
  private windowStart = -Infinity;
  private windowBytes = 0;
  private previousBytes = 0;
  private lastDraw = -Infinity;
  private typedAt = -Infinity;

  output(bytes: number, now: number): void {
    this.roll(now);
    this.windowBytes += bytes;
  }

  typed(now: number): void {
    this.typedAt = now;
  }

  flooding(now: number): boolean {
    this.roll(now);
    return this.windowBytes >= FLOOD_BYTES || this.previousBytes >= FLOOD_BYTES;
  }

  // Milliseconds until the screen may be redrawn; 0 for at once.
  wait(now: number): number {
    if (now - this.typedAt < TYPING_MS || !this.flooding(now)) return 0;
    return Math.max(0, this.lastDraw + FLOOD_REDRAW_MS - now);
  }

  drew(now: number): void {
    this.lastDraw = now;
  }

  // The window in progress and the one before it; an older one counts as quiet.
  private roll(now: number): void {
    const age = now - this.windowStart;
    if (age < FLOOD_WINDOW_MS) return;
    this.previousBytes = age < 2 * FLOOD_WINDOW_MS ? this.windowBytes : 0;
    this.windowStart = now;
    this.windowBytes = 0;
  }
}
