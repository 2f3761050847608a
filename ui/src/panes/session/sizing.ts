// Keeping a pane's widget fitted to its host and its session told the size: fits are batched to one per
// animation frame, and the session hears only of real changes in columns or rows.
import { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { ptyResize } from '../../bridge/commands';

const MIN_FIT_PX = 16;

export interface SizingHost {
  opened(): boolean;
  live(): boolean;
  disposed(): boolean;
}

export class Sizing {
  private readonly fitAddon = new FitAddon();
  private fitted = { width: 0, height: 0, cols: 0, rows: 0 };
  private fitFrame = 0;
  private fitForced = false;
  private activateFrame = 0;

  constructor(
    private readonly id: string,
    private readonly term: Terminal,
    private readonly element: HTMLElement,
    private readonly host: SizingHost,
  ) {
    term.loadAddon(this.fitAddon);
  }

  // Whether the widget has been measured in a visible host yet.
  get measured(): boolean {
    return this.fitted.cols !== 0;
  }

  fit(force: boolean): void {
    const el = this.element;
    if (!el.isConnected || !this.host.opened()) return;
    const width = Math.round(el.clientWidth);
    const height = Math.round(el.clientHeight);
    if (width < MIN_FIT_PX || height < MIN_FIT_PX) return;
    if (!force && width === this.fitted.width && height === this.fitted.height) return;
    try {
      this.fitAddon.fit();
    } catch {
      return;
    }
    const { cols, rows } = this.term;
    const changed = cols !== this.fitted.cols || rows !== this.fitted.rows;
    this.fitted = { width, height, cols, rows };
    if (changed && this.host.live()) this.resizeSession();
  }

  resizeSession(): void {
    ptyResize(this.id, this.term.cols, this.term.rows).catch(() => {});
  }

  schedule(force: boolean): void {
    this.fitForced ||= force;
    if (this.fitFrame) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = 0;
      const forced = this.fitForced;
      this.fitForced = false;
      if (!this.host.disposed()) this.fit(forced);
    });
  }

  // Refits on every change of the host's size; answers the function that stops watching.
  observe(): () => void {
    const observer = new ResizeObserver(() => this.schedule(false));
    observer.observe(this.element);
    return () => observer.disconnect();
  }

  // The pane became the active one: it takes the keyboard and tells the session its size, in case the
  // program missed a resize while hidden. Not from a text field the user went to meanwhile (the name field
  // a double-click on another workspace opens as it is shown): what they type there is not for the shell.
  activate(): void {
    if (this.host.disposed() || this.activateFrame) return;
    this.activateFrame = requestAnimationFrame(() => {
      this.activateFrame = 0;
      if (this.host.disposed()) return;
      this.fit(false);
      if (this.host.live()) this.resizeSession();
      if (!typingElsewhere(this.element)) this.term.focus();
    });
  }

  dispose(): void {
    cancelAnimationFrame(this.fitFrame);
    cancelAnimationFrame(this.activateFrame);
  }
}

function typingElsewhere(element: HTMLElement): boolean {
  const focused = element.ownerDocument.activeElement;
  if (!(focused instanceof HTMLElement) || element.contains(focused)) return false;
  if (focused.isContentEditable || focused instanceof HTMLTextAreaElement) return true;
  return focused instanceof HTMLInputElement && !['button', 'checkbox', 'radio', 'range', 'submit', 'reset'].includes(focused.type);
}
