// How a pane's widget draws: the renderer (WebGL or DOM, see logic/rendererChoice), falling back to the DOM
// renderer for good when the WebGL context is lost (the screen's text lives in the buffer, so the DOM
// renderer draws the same screen), and redraws paced while the pane floods (logic/renderPacing).
import type { Terminal } from '@xterm/xterm';
import { RenderPacer } from '../../logic/renderPacing';
import { chooseRenderer, type GraphicsInfo, type RendererKind } from '../../logic/rendererChoice';

const OVERRIDE_KEY = 'korvel.terminalRenderer';

let graphics: GraphicsInfo | null = null;

// Asked once per page: creating a context is not free.
function graphicsInfo(): GraphicsInfo {
  if (graphics) return graphics;
  graphics = { webgl2: false, renderer: '' };
  try {
    const gl = document.createElement('canvas').getContext('webgl2');
    if (gl) {
      const debug = gl.getExtension('WEBGL_debug_renderer_info');
      graphics = { webgl2: true, renderer: debug ? String(gl.getParameter(debug.UNMASKED_RENDERER_WEBGL)) : '' };
      gl.getExtension('WEBGL_lose_context')?.loseContext();
    }
  } catch {
    // no WebGL here
  }
  return graphics;
}

function override(): string | null {
  try {
    return localStorage.getItem(OVERRIDE_KEY);
  } catch {
    return null;
  }
}

export function preferredRenderer(): RendererKind {
  return chooseRenderer(graphicsInfo(), override());
}

// The renderer's refresh requests, held back while the pacer says wait and released as one.
interface RenderService {
  refreshRows(start: number, end: number, redrawOnly?: boolean): void;
}

function renderService(term: Terminal): RenderService | null {
  const service = (term as unknown as { _core?: { _renderService?: RenderService } })._core?._renderService;
  return service && typeof service.refreshRows === 'function' ? service : null;
}

export class Rendering {
  // While a canvas moves its view every pane's redraws wait, and are drawn as one when it rests: the moving
  // layer is then only moved, not drawn again under streaming output at every frame.
  private static viewMoving = false;
  private static readonly waiting = new Set<Rendering>();

  static holdWhileViewMoves(moving: boolean): void {
    if (Rendering.viewMoving === moving) return;
    Rendering.viewMoving = moving;
    if (moving) return;
    const waiting = [...Rendering.waiting];
    Rendering.waiting.clear();
    for (const rendering of waiting) rendering.release();
  }

  readonly pacer = new RenderPacer();
  private kind: RendererKind = 'dom';
  private webgl: { dispose(): void } | null = null;
  private held: { start: number; end: number } | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private restore: (() => void) | null = null;
  private refresh: RenderService['refreshRows'] | null = null;
  private disposed = false;

  constructor(
    private readonly term: Terminal,
    private readonly element: HTMLElement,
  ) {}

  // After the widget is opened: paces its redraws and loads WebGL where it is the better renderer. The DOM
  // renderer draws until then.
  start(): void {
    this.pace();
    if (preferredRenderer() === 'webgl') void this.loadWebgl();
    this.mark();
  }

  get renderer(): RendererKind {
    return this.kind;
  }

  output(bytes: number): void {
    this.pacer.output(bytes, performance.now());
  }

  typed(): void {
    this.pacer.typed(performance.now());
    this.release();
  }

  private async loadWebgl(): Promise<void> {
    let addon;
    try {
      const { WebglAddon } = await import('@xterm/addon-webgl');
      if (this.disposed) return;
      addon = new WebglAddon();
      this.term.loadAddon(addon);
    } catch {
      addon?.dispose();
      return; // the DOM renderer stays
    }
    this.webgl = addon;
    this.kind = 'webgl';
    addon.onContextLoss(() => this.fallBack());
    this.mark();
  }

  // A lost context is not retried: a driver that lost one tends to lose the next.
  private fallBack(): void {
    const addon = this.webgl;
    this.webgl = null;
    this.kind = 'dom';
    try {
      addon?.dispose();
    } catch {
      // disposing a lost context may throw; the DOM renderer takes over either way
    }
    if (!this.disposed) {
      this.term.refresh(0, this.term.rows - 1);
      this.mark();
    }
  }

  private mark(): void {
    this.element.dataset.renderer = this.kind;
  }

  private pace(): void {
    const service = renderService(this.term);
    if (!service) return;
    const refresh = service.refreshRows.bind(service);
    this.refresh = refresh;
    this.restore = () => {
      service.refreshRows = refresh;
    };
    service.refreshRows = (start, end, redrawOnly) => {
      const now = performance.now();
      if (Rendering.viewMoving) {
        this.held = this.held ? { start: Math.min(start, this.held.start), end: Math.max(end, this.held.end) } : { start, end };
        Rendering.waiting.add(this);
        return;
      }
      if (!this.held && this.pacer.wait(now) <= 0) {
        this.pacer.drew(now);
        refresh(start, end, redrawOnly);
        return;
      }
      this.held = this.held ? { start: Math.min(start, this.held.start), end: Math.max(end, this.held.end) } : { start, end };
      const wait = this.pacer.wait(now);
      if (wait <= 0) this.release();
      else this.timer ??= setTimeout(() => this.release(), wait);
    };
  }

  // Draws what was held back.
  private release(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const held = this.held;
    this.held = null;
    if (!held || this.disposed || !this.refresh) return;
    this.pacer.drew(performance.now());
    this.refresh(held.start, held.end);
  }

  dispose(): void {
    this.disposed = true;
    Rendering.waiting.delete(this);
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.held = null;
    this.restore?.();
    try {
      this.webgl?.dispose();
    } catch {
      // the terminal is going anyway
    }
    this.webgl = null;
  }
}
