// A browser card's native web view in the desktop window. The window draws it above the page, so it is
// kept to the part of the card's body inside the canvas surface, and parked out of sight while hidden.
import type { RefObject } from 'react';

import { closeChildView, createChildView, hideChildView, setChildViewPosition, setChildViewSize, showChildView } from '../../bridge/commands';

export const FAILED_TO_OPEN = 'Browser failed to open.';
const PARKED = -10000;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The body's on-screen box within the surface, rounded; null when under 2 × 2 pixels are left.
function visibleBox(body: HTMLElement, surface: HTMLElement | null): Box | null {
  const b = body.getBoundingClientRect();
  const s = surface?.getBoundingClientRect() ?? b;
  const left = Math.round(Math.max(b.left, s.left));
  const top = Math.round(Math.max(b.top, s.top));
  const right = Math.round(Math.min(b.right, s.right));
  const bottom = Math.round(Math.min(b.bottom, s.bottom));
  if (right - left < 2 || bottom - top < 2) return null;
  return { x: left, y: top, width: right - left, height: bottom - top };
}

function message(error: unknown): string {
  const text = typeof error === 'string' ? error : error instanceof Error ? error.message : '';
  return text.trim() || FAILED_TO_OPEN;
}

export class NativeView {
  private readonly created: Promise<boolean>;
  private closed = false;
  private frame = 0;
  private shown = '';

  constructor(
    private readonly label: string,
    url: string,
    private readonly body: HTMLElement,
    private readonly surface: RefObject<HTMLElement | null> | null,
    onError: (text: string) => void,
  ) {
    const b = body.getBoundingClientRect();
    const box = visibleBox(body, surface?.current ?? null) ?? {
      x: Math.round(b.left),
      y: Math.round(b.top),
      width: Math.max(1, Math.round(b.width)),
      height: Math.max(1, Math.round(b.height)),
    };
    this.created = createChildView({ label, url, ...box }).then(
      () => true,
      (error: unknown) => {
        if (!this.closed) onError(message(error));
        return false;
      },
    );
  }

  // Moves, sizes and shows (or parks) the view on the next frame, when the layout has settled.
  place(hidden: boolean): void {
    if (this.closed) return;
    cancelAnimationFrame(this.frame);
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      const box = hidden ? null : visibleBox(this.body, this.surface?.current ?? null);
      void this.apply(box);
    });
  }

  private async apply(box: Box | null): Promise<void> {
    if (!(await this.created) || this.closed) return;
    const key = box ? `${box.x},${box.y},${box.width},${box.height}` : 'hidden';
    if (key === this.shown) return;
    this.shown = key;
    const ignore = () => undefined;
    if (!box) {
      hideChildView(this.label).catch(ignore);
      setChildViewPosition(this.label, PARKED, PARKED).catch(ignore);
      setChildViewSize(this.label, 1, 1).catch(ignore);
      return;
    }
    setChildViewPosition(this.label, box.x, box.y).catch(ignore);
    setChildViewSize(this.label, box.width, box.height).catch(ignore);
    showChildView(this.label).catch(ignore);
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    cancelAnimationFrame(this.frame);
    const ignore = () => undefined;
    void this.created.then((ok) => {
      if (!ok) return;
      hideChildView(this.label).catch(ignore);
      setChildViewPosition(this.label, PARKED, PARKED).catch(ignore);
      setChildViewSize(this.label, 1, 1).catch(ignore);
      closeChildView(this.label).catch(ignore);
    });
  }
}
