// One terminal pane without any React: the xterm widget, its session in the core, the input and output
// paths and the heuristics watching them. The widget draws into `element`, which a view moves into its host,
// so the terminal survives re-renders, reorders and moves between hosts.
import { FitAddon } from '@xterm/addon-fit';
import { SerializeAddon } from '@xterm/addon-serialize';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import type { UnlistenFn } from '../bridge';
import { acknowledgeOutput, onPtyData, onPtyExit, ptyResize, ptySpawn, ptyWrite, type SpawnOptions } from '../bridge/commands';
import { binaryStringToBase64, utf8ToBase64 } from '../logic/base64';
import { appendCapped, plainText } from '../logic/heuristics';
import { LineEditor } from '../logic/lineEditor';
import { clearPrefix, scaleCorrection } from '../logic/paneGeometry';
import {
  QUIET_MS,
  READINESS_LIMIT,
  READY_QUIET_MS,
  type Tracker,
  commandFinished,
  exitVerdict,
  feedTracker,
  newTracker,
  readyOnOutput,
  readyWhenQuiet,
  taskVerdict,
} from '../logic/trackers';
import { Utf8Stream } from '../logic/utf8Stream';
import { endLateSpawn, endSession } from '../state/sessions';
import type { TerminalRecord } from '../state/types';
import { terminalTheme } from '../themes/themes';
import type { PaneCallbacks } from './types';

export const FONT_FAMILY =
  '"JetBrains Mono", "Fira Code", "SF Mono", Menlo, Consolas, "Liberation Mono", monospace';
const SPAWN_TIMEOUT_MS = 10_000;
const SUBMIT_ENTER_DELAY_MS = 70;
const BUSY_MS = 1_000;
const DEFAULT_STARTUP_DELAY_MS = 250;
const STARTUP_INPUT_FALLBACK_MS = 6_500;
const STARTUP_INPUT_ALONE_MS = 1_500;
const MIN_FIT_PX = 16;
const SCROLLBACK_SAVED = 1_000;

const DIM = '\x1b[2m';
const RED = '\x1b[31m';
const RESET = '\x1b[0m';

type Phase = 'starting' | 'live' | 'exited' | 'failed' | 'disposed';

interface StartupInput {
  text: string;
  taskId?: string;
  // Set once the agent's command line has been typed.
  commandAt: number | null;
  buffer: string;
  quiet?: ReturnType<typeof setTimeout>;
}

// Drawn scaled on a zoomed canvas, the widget would pick cells from screen positions; mouse events are
// mapped back to layout positions before it sees them.
const MOUSE_EVENTS = ['mousedown', 'mousemove', 'mouseup', 'click', 'dblclick', 'contextmenu', 'wheel'] as const;

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

function exitCodeOf(payload: unknown): number | null {
  if (payload !== null && typeof payload === 'object' && 'code' in payload) {
    const code = (payload as { code: unknown }).code;
    return typeof code === 'number' ? code : null;
  }
  return null;
}

export interface SessionSettings {
  themeName: string;
  fontSize: number;
  callbacks: PaneCallbacks;
}

export class TerminalSession {
  readonly id: string;
  readonly element: HTMLDivElement;
  readonly term: Terminal;

  private readonly record: TerminalRecord;
  private readonly fitAddon = new FitAddon();
  private readonly serializer = new SerializeAddon();
  private readonly decoder = new Utf8Stream();
  private readonly lineEditor = new LineEditor();
  private readonly ack: () => void;
  private callbacks: PaneCallbacks;

  private phase: Phase = 'starting';
  private opened = false;
  private restored = false;
  private spawnSettled = false;
  private queue: string[] = [];
  private fitted = { width: 0, height: 0, cols: 0, rows: 0 };
  private fitFrame = 0;
  private fitForced = false;
  private activateFrame = 0;
  private cleanups: (() => void)[] = [];
  private timers = new Set<ReturnType<typeof setTimeout>>();

  private command: Tracker | null = null;
  private task: Tracker | null = null;
  private quietTimer: ReturnType<typeof setTimeout> | null = null;
  private quietUntil = 0;
  private startupInput: StartupInput | null = null;

  private busy = false;
  private busyTimer: ReturnType<typeof setTimeout> | null = null;
  private busyUntil = 0;
  private busyListeners = new Set<(busy: boolean) => void>();

  private handledQueuedInputId: string | undefined;
  private handledPasteInputId: string | undefined;

  constructor(record: TerminalRecord, settings: SessionSettings) {
    this.record = record;
    this.id = record.id;
    this.ack = () => acknowledgeOutput(record.id);
    this.callbacks = settings.callbacks;
    this.element = document.createElement('div');
    this.element.className = 'terminal-surface';
    this.term = new Terminal({
      fontFamily: FONT_FAMILY,
      fontSize: settings.fontSize,
      lineHeight: 1.2,
      cursorBlink: true,
      cursorStyle: 'bar',
      scrollback: 5_000,
      theme: terminalTheme(settings.themeName),
    });
    this.term.loadAddon(this.fitAddon);
    this.term.loadAddon(this.serializer);
    this.term.loadAddon(
      new WebLinksAddon((event, uri) => {
        event.preventDefault();
        window.open(uri, '_blank', 'noopener,noreferrer');
      }),
    );
    const input = record.startupInput?.trim();
    if (input) this.startupInput = { text: input, taskId: record.startupInputTaskId, commandAt: null, buffer: '' };
  }

  get isLive(): boolean {
    return this.phase === 'live';
  }

  get isDisposed(): boolean {
    return this.phase === 'disposed';
  }

  setCallbacks(callbacks: PaneCallbacks): void {
    this.callbacks = callbacks;
  }

  onBusy(listener: (busy: boolean) => void): () => void {
    this.busyListeners.add(listener);
    listener(this.busy);
    return () => this.busyListeners.delete(listener);
  }

  // Moves the widget into `host`; the first call opens the widget and starts the session.
  attach(host: HTMLElement): void {
    if (this.phase === 'disposed') return;
    if (this.element.parentElement !== host) host.appendChild(this.element);
    if (this.opened) {
      this.scheduleFit(true);
      return;
    }
    this.opened = true;
    this.term.open(this.element);
    this.installMouseCorrection();
    this.installInput();
    const observer = new ResizeObserver(() => this.scheduleFit(false));
    observer.observe(this.element);
    this.cleanups.push(() => observer.disconnect());
    void this.start();
  }

  // ---- start-up ----

  private async start(): Promise<void> {
    const record = this.record;
    if (record.savedBuffer) {
      this.restored = true;
      this.term.write(record.savedBuffer);
      this.term.write(`\r\n${DIM}── restored session ──${RESET}\r\n`);
    }
    this.fit(true);

    const unlisten: UnlistenFn[] = await Promise.all([
      onPtyData(this.id, (payload) => this.handleData(payload)),
      onPtyExit(this.id, (payload) => this.handleExit(exitCodeOf(payload))),
    ]);
    if (this.phase === 'disposed') {
      for (const u of unlisten) u();
      return;
    }
    this.cleanups.push(...unlisten);

    // Not measurable yet (hidden workspace): start at the default size and keep the widget in step, so
    // early output is laid out as the program meant it until the first real fit.
    if (!this.fitted.cols) this.term.resize(120, 32);
    const options: SpawnOptions = { id: this.id, cols: this.term.cols, rows: this.term.rows };
    if (record.cwd) options.cwd = record.cwd;
    if (record.command) {
      options.shell = record.command;
      options.args = record.args ?? [];
    }

    const spawn = ptySpawn(options);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error('terminal startup timed out')), SPAWN_TIMEOUT_MS);
    });
    // A session that answers after the pane gave up on it (timeout, disposal) would run unseen: end it.
    spawn.then(
      () => {
        this.spawnSettled = true;
        if (this.phase === 'failed' || this.phase === 'disposed') endLateSpawn(this.id);
      },
      () => {
        this.spawnSettled = true;
      },
    );
    try {
      await Promise.race([spawn, timeout]);
    } catch (error) {
      clearTimeout(timer);
      if (this.phase === 'starting') this.failStart(errorText(error));
      return;
    }
    clearTimeout(timer);
    if (this.phase !== 'starting') return;
    this.phase = 'live';
    this.fit(true);
    const queued = this.queue;
    this.queue = [];
    for (const chunk of queued) this.writeBase64(chunk);
    this.scheduleStartup();
  }

  private failStart(message: string): void {
    this.phase = 'failed';
    this.queue = [];
    this.term.write(`\r\n${RED}Failed to start ${this.record.title}: ${message}${RESET}\r\n`);
    this.failPendingTasks(null);
    this.callbacks.onExit(this.id, null);
  }

  private scheduleStartup(): void {
    const record = this.record;
    const startup = this.startupInput;
    if (record.startupCommand) {
      this.later(record.startupDelayMs ?? DEFAULT_STARTUP_DELAY_MS, () => {
        if (this.phase !== 'live') return;
        // A restored screen is kept: no widget clear and no "clear" typed ahead of the command.
        let line = record.startupCommand!;
        if (!this.restored) {
          this.term.clear();
          line = clearPrefix(navigator.userAgent) + line;
        }
        this.writeText(`${line}\r`);
        if (startup && !this.startupInputSent()) {
          startup.commandAt = Date.now();
          this.later(record.startupInputDelayMs ?? STARTUP_INPUT_FALLBACK_MS, () => this.sendStartupInput());
        }
      });
    } else if (startup) {
      this.later(record.startupInputDelayMs ?? STARTUP_INPUT_ALONE_MS, () => this.sendStartupInput());
    }
  }

  private startupInputSent(): boolean {
    return this.startupInput === null;
  }

  private sendStartupInput(): void {
    const startup = this.startupInput;
    if (!startup || this.phase !== 'live') return;
    this.startupInput = null;
    if (startup.quiet) clearTimeout(startup.quiet);
    this.submit(startup.text, startup.taskId);
  }

  private checkReadiness(): void {
    const startup = this.startupInput;
    if (!startup || startup.commandAt === null) return;
    if (readyOnOutput(startup.buffer, startup.commandAt, Date.now())) {
      this.sendStartupInput();
      return;
    }
    if (startup.quiet) clearTimeout(startup.quiet);
    startup.quiet = setTimeout(() => {
      startup.quiet = undefined;
      if (this.startupInput !== startup || startup.commandAt === null) return;
      if (readyWhenQuiet(startup.buffer, startup.commandAt, Date.now())) this.sendStartupInput();
      else this.checkReadiness();
    }, READY_QUIET_MS);
  }

  // ---- input ----

  private installInput(): void {
    const term = this.term;
    term.attachCustomKeyEventHandler((event) => {
      if (event.type !== 'keydown') return true;
      const mod = event.ctrlKey || event.metaKey;
      if (!mod) return true;
      const key = event.key.toLowerCase();
      if (key === 'v' && !event.shiftKey && !event.altKey) {
        event.preventDefault();
        void this.paste();
        return false;
      }
      // The window's shortcuts (new or closed pane, font size) must not also reach the shell.
      if (event.shiftKey && ['d', 't', 'w', 'n'].includes(key)) return false;
      if (!event.altKey && ['+', '=', '-', '_'].includes(event.key)) return false;
      return true;
    });
    const subscriptions = [
      term.onData((data) => {
        this.followTyping(data);
        this.writeText(data);
      }),
      // Mouse reports cannot wait for the session: dropped until it is live.
      term.onBinary((data) => {
        if (this.phase === 'live') this.writeBase64(binaryStringToBase64(data));
      }),
    ];
    this.cleanups.push(() => subscriptions.forEach((s) => s.dispose()));
  }

  private followTyping(data: string): void {
    const event = this.lineEditor.feed(data);
    if (event.interrupted) this.command = null;
    if (event.entered) this.command = newTracker(Date.now());
  }

  private writeText(text: string): void {
    if (this.phase === 'starting') this.queue.push(utf8ToBase64(text));
    else if (this.phase === 'live') this.writeBase64(utf8ToBase64(text));
  }

  private writeBase64(data: string): void {
    ptyWrite(this.id, data).catch(() => {});
  }

  // Types a prompt and presses Enter a moment later, as a person would; agents that read bracketed or
  // bulk input take an Enter in the same chunk as a newline inside the prompt.
  submit(text: string, taskId?: string): void {
    const trimmed = text.trim();
    if (!trimmed || this.phase === 'disposed') return;
    this.task = newTracker(Date.now(), taskId);
    this.writeText(trimmed);
    this.later(SUBMIT_ENTER_DELAY_MS, () => this.writeText('\r'));
  }

  insert(text: string): void {
    if (text) this.writeText(text);
  }

  async paste(): Promise<void> {
    const clipboard = navigator.clipboard;
    if (!clipboard) return;
    try {
      if (clipboard.read) {
        try {
          const items = await clipboard.read();
          if (items.some((item) => item.types.some((type) => type.startsWith('image/')))) {
            // The agent reads the image from the clipboard itself on Ctrl+V.
            this.writeText('\x16');
            return;
          }
        } catch {
          // No permission for rich reads, or nothing readable: text may still be there.
        }
      }
      this.insert(await clipboard.readText());
    } catch {
      // Clipboard refused.
    }
  }

  copySelection(): void {
    const selection = this.term.getSelection();
    if (!selection) return;
    navigator.clipboard?.writeText(selection).catch(() => {});
    this.term.clearSelection();
  }

  hasSelection(): boolean {
    return this.term.hasSelection();
  }

  // Applies the transient input fields of a record: a new queuedInputId submits, a new queuedPasteInputId
  // inserts. Each id is handled once.
  applyRecord(record: TerminalRecord): void {
    if (record.queuedInputId && record.queuedInputId !== this.handledQueuedInputId) {
      this.handledQueuedInputId = record.queuedInputId;
      if (record.queuedInput) this.submit(record.queuedInput, record.queuedInputTaskId);
    }
    if (record.queuedPasteInputId && record.queuedPasteInputId !== this.handledPasteInputId) {
      this.handledPasteInputId = record.queuedPasteInputId;
      if (record.queuedPasteInput) this.insert(record.queuedPasteInput);
    }
  }

  // ---- output ----

  private handleData(payload: unknown): void {
    if (this.phase === 'disposed') return;
    if (typeof payload !== 'string') {
      this.ack();
      return;
    }
    let text: string;
    try {
      text = this.decoder.decodeBase64(payload);
    } catch {
      this.ack();
      return;
    }
    // Acknowledged once parsed, so a flooding session waits for the widget instead of piling up here.
    this.term.write(text, this.ack);
    if (text) this.observeOutput(text);
  }

  private observeOutput(text: string): void {
    this.markBusy();
    const task = this.task && !this.task.reported ? this.task : null;
    const command = !task && this.command && !this.command.reported ? this.command : null;
    const startup = this.startupInput && this.startupInput.commandAt !== null ? this.startupInput : null;
    if (!task && !command && !startup) return;
    const plain = plainText(text);
    if (task) feedTracker(task, plain);
    if (command) feedTracker(command, plain);
    if (task || command) this.restartQuietTimer();
    if (startup) {
      startup.buffer = appendCapped(startup.buffer, plain, READINESS_LIMIT);
      this.checkReadiness();
    }
  }

  // Re-armed on every chunk; kept as one timer and a deadline so a flood costs no timer churn.
  private restartQuietTimer(): void {
    this.quietUntil = Date.now() + QUIET_MS;
    if (this.quietTimer === null) this.quietTimer = setTimeout(() => this.quietElapsed(), QUIET_MS);
  }

  private quietElapsed(): void {
    const now = Date.now();
    if (now < this.quietUntil) {
      this.quietTimer = setTimeout(() => this.quietElapsed(), this.quietUntil - now);
      return;
    }
    this.quietTimer = null;
    if (this.phase === 'disposed') return;
    const task = this.task;
    if (task && !task.reported) {
      const verdict = taskVerdict(task, now);
      if (verdict) {
        task.reported = true;
        this.callbacks.onTaskStatus(this.id, verdict, task.taskId);
      }
    }
    const command = this.command;
    if (command && commandFinished(command, now)) {
      command.reported = true;
      this.callbacks.onCommandComplete(this.id);
    }
  }

  private markBusy(): void {
    this.busyUntil = Date.now() + BUSY_MS;
    if (this.busyTimer === null) this.busyTimer = setTimeout(() => this.busyElapsed(), BUSY_MS);
    this.setBusy(true);
  }

  private busyElapsed(): void {
    const now = Date.now();
    if (now < this.busyUntil) {
      this.busyTimer = setTimeout(() => this.busyElapsed(), this.busyUntil - now);
      return;
    }
    this.busyTimer = null;
    this.setBusy(false);
  }

  private setBusy(busy: boolean): void {
    if (this.busy === busy) return;
    this.busy = busy;
    for (const listener of this.busyListeners) listener(busy);
    if (this.phase !== 'disposed' || !busy) this.callbacks.onBusyChange(this.id, busy);
  }

  private handleExit(code: number | null): void {
    // A session given up on (timeout) was killed when it answered; its exit is no news.
    if (this.phase !== 'starting' && this.phase !== 'live') return;
    this.phase = 'exited';
    this.queue = [];
    const rest = this.decoder.flush();
    const note = code === null ? '[process exited]' : `[process exited with code ${code}]`;
    this.term.write(`${rest}\r\n${DIM}${note}${RESET}\r\n`);
    this.failPendingTasks(code);
    this.command = null;
    this.clearBusy();
    this.callbacks.onExit(this.id, code);
  }

  // The session ended (or never started): the running task gets its verdict, and a first prompt that was
  // never typed counts as failed.
  private failPendingTasks(code: number | null): void {
    const task = this.task;
    if (task && !task.reported) {
      task.reported = true;
      this.callbacks.onTaskStatus(this.id, exitVerdict(code), task.taskId);
    }
    const startup = this.startupInput;
    this.startupInput = null;
    if (startup?.quiet) clearTimeout(startup.quiet);
    if (startup?.taskId) this.callbacks.onTaskStatus(this.id, 'failed', startup.taskId);
  }

  private clearBusy(): void {
    if (this.busyTimer !== null) clearTimeout(this.busyTimer);
    this.busyTimer = null;
    this.setBusy(false);
  }

  // ---- sizing ----

  private fit(force: boolean): void {
    const el = this.element;
    if (!el.isConnected || !this.opened) return;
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
    if (changed && this.phase === 'live') this.resizeSession();
  }

  private resizeSession(): void {
    ptyResize(this.id, this.term.cols, this.term.rows).catch(() => {});
  }

  private scheduleFit(force: boolean): void {
    this.fitForced ||= force;
    if (this.fitFrame) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = 0;
      const forced = this.fitForced;
      this.fitForced = false;
      if (this.phase !== 'disposed') this.fit(forced);
    });
  }

  // The pane became the active one: it takes the keyboard and tells the session its size, in case the
  // program missed a resize while hidden.
  activate(): void {
    if (this.phase === 'disposed' || this.activateFrame) return;
    this.activateFrame = requestAnimationFrame(() => {
      this.activateFrame = 0;
      if (this.phase === 'disposed') return;
      this.fit(false);
      if (this.phase === 'live') this.resizeSession();
      this.term.focus();
    });
  }

  focus(): void {
    if (this.phase !== 'disposed') this.term.focus();
  }

  setFontSize(size: number): void {
    if (this.phase === 'disposed' || this.term.options.fontSize === size) return;
    this.term.options.fontSize = size;
    this.scheduleFit(true);
  }

  setTheme(name: string): void {
    if (this.phase !== 'disposed') this.term.options.theme = terminalTheme(name);
  }

  // ---- mouse correction ----

  private installMouseCorrection(): void {
    const el = this.element;
    const win = el.ownerDocument.defaultView;
    if (!win) return;
    const patched = new WeakSet<Event>();
    let pressed = false;
    const correct = (event: Event) => {
      const mouse = event as MouseEvent;
      const inside = event.target instanceof Node && el.contains(event.target);
      if (event.type === 'mousedown') pressed = inside;
      if (!inside && !pressed) return;
      if (event.type === 'mouseup') pressed = false;
      if (patched.has(event)) return;
      const rect = el.getBoundingClientRect();
      const map = scaleCorrection(
        { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
        el.offsetWidth,
        el.offsetHeight,
      );
      if (!map) return;
      patched.add(event);
      const point = map(mouse.clientX, mouse.clientY);
      Object.defineProperty(event, 'clientX', { value: point.x, configurable: true });
      Object.defineProperty(event, 'clientY', { value: point.y, configurable: true });
    };
    for (const type of MOUSE_EVENTS) win.addEventListener(type, correct, { capture: true, passive: true });
    this.cleanups.push(() => {
      for (const type of MOUSE_EVENTS) win.removeEventListener(type, correct, { capture: true });
    });
  }

  // ---- saved screen ----

  // The screen and the last 1,000 lines of scrollback, or undefined when nothing was printed.
  serializedBuffer(): string | undefined {
    if (this.phase === 'disposed' || !this.opened) return undefined;
    try {
      const text = this.serializer.serialize({ scrollback: SCROLLBACK_SAVED });
      return text.trim() ? text : undefined;
    } catch {
      return undefined;
    }
  }

  // ---- disposal ----

  private later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.phase !== 'disposed') run();
    }, ms);
    this.timers.add(timer);
  }

  dispose(): void {
    if (this.phase === 'disposed') return;
    const wasLive = this.phase === 'live';
    const wasStarting = this.phase === 'starting';
    const wasBusy = this.busy;
    this.phase = 'disposed';
    for (const cleanup of this.cleanups.splice(0)) {
      try {
        cleanup();
      } catch {
        // Clean-up goes on with the rest.
      }
    }
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    if (this.quietTimer !== null) clearTimeout(this.quietTimer);
    if (this.busyTimer !== null) clearTimeout(this.busyTimer);
    if (this.startupInput?.quiet) clearTimeout(this.startupInput.quiet);
    cancelAnimationFrame(this.fitFrame);
    cancelAnimationFrame(this.activateFrame);
    // A spawn still in flight is ended when it answers (see start). A pane closed through the store has
    // been ended already; this covers a widget torn down while its pane stays.
    if (wasLive || (wasStarting && this.spawnSettled)) endSession(this.id);
    this.term.dispose();
    this.element.remove();
    this.queue = [];
    this.task = null;
    this.command = null;
    this.startupInput = null;
    this.busyListeners.clear();
    if (wasBusy) {
      this.busy = false;
      this.callbacks.onBusyChange(this.id, false);
    }
  }
}
