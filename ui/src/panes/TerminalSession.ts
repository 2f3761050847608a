// One terminal pane without any React: the xterm widget and its session in the core. The widget draws into
// `element`, which a view moves into its host, so the terminal survives re-renders, reorders and moves
// between hosts. Each concern is its own part (session/): starting the session, input, output, the
// activity trackers, the startup input, sizing and the mouse correction; this class wires them together
// and owns the pane's phase.
import { SerializeAddon } from '@xterm/addon-serialize';
import { WebLinksAddon } from '@xterm/addon-web-links';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import type { UnlistenFn } from '../bridge';
import { onOutputMissed, onPtyData, onPtyExit } from '../bridge/commands';
import { plainText } from '../logic/heuristics';
import { pasteData } from '../logic/paste';
import { afterRestoredScreen } from '../logic/restoredScreen';
import { endSession } from '../state/sessions';
import type { TerminalRecord } from '../state/types';
import { terminalTheme } from '../themes/themes';
import { Activity } from './session/activity';
import { InputWriter, copySelection, installKeys, pasteClipboard, type InputState } from './session/input';
import { installMouseCorrection } from './session/mouse';
import { OutputStream, exitCodeOf } from './session/output';
import { Rendering } from './session/render';
import { Sizing } from './session/sizing';
import { Spawn, spawnOptions } from './session/spawn';
import { StartupInput } from './session/startup';
import { Timers } from './session/timers';
import type { PaneCallbacks } from './types';

export const FONT_FAMILY =
  '"JetBrains Mono", "Fira Code", "SF Mono", Menlo, Consolas, "Liberation Mono", monospace';
const SUBMIT_ENTER_DELAY_MS = 70;
const SCROLLBACK_SAVED = 1_000;

const DIM = '\x1b[2m';
const RED = '\x1b[31m';
const RESET = '\x1b[0m';

type Phase = 'starting' | 'live' | 'exited' | 'failed' | 'disposed';

const INPUT_STATE: Record<Phase, InputState> = {
  starting: 'waiting',
  live: 'open',
  exited: 'closed',
  failed: 'closed',
  disposed: 'closed',
};

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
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
  private readonly serializer = new SerializeAddon();
  private readonly sizing: Sizing;
  private readonly input: InputWriter;
  private readonly output: OutputStream;
  private readonly activity: Activity;
  private readonly startup: StartupInput;
  private readonly spawn: Spawn;
  private readonly timers: Timers;
  private readonly rendering: Rendering;
  private callbacks: PaneCallbacks;

  private phase: Phase = 'starting';
  private opened = false;
  private restored = false;
  // The skipped-output note stands once per gap: a page catching up may be told more than once.
  private missedNoted = false;
  private cleanups: (() => void)[] = [];

  private handledQueuedInputId: string | undefined;
  private handledPasteInputId: string | undefined;

  constructor(record: TerminalRecord, settings: SessionSettings) {
    this.record = record;
    this.id = record.id;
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
    const alive = () => this.phase !== 'disposed';
    this.sizing = new Sizing(record.id, this.term, this.element, {
      opened: () => this.opened,
      live: () => this.phase === 'live',
      disposed: () => !alive(),
    });
    this.term.loadAddon(this.serializer);
    this.term.loadAddon(
      new WebLinksAddon((event, uri) => {
        event.preventDefault();
        window.open(uri, '_blank', 'noopener,noreferrer');
      }),
    );
    this.timers = new Timers(alive);
    this.rendering = new Rendering(this.term, this.element);
    this.input = new InputWriter(record.id, () => INPUT_STATE[this.phase]);
    this.output = new OutputStream(record.id);
    this.activity = new Activity(record.id, () => this.callbacks, () => !alive());
    this.spawn = new Spawn(() => this.phase === 'failed' || this.phase === 'disposed');
    this.startup = new StartupInput(record, {
      live: () => this.phase === 'live',
      restored: () => this.restored,
      clearScreen: () => this.term.clear(),
      writeText: (text) => this.input.writeText(text),
      submit: (text, taskId) => this.submit(text, taskId),
      later: (ms, run) => this.timers.later(ms, run),
    });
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
    return this.activity.onBusy(listener);
  }

  // Moves the widget into `host`; the first call opens the widget and starts the session.
  attach(host: HTMLElement): void {
    if (this.phase === 'disposed') return;
    if (this.element.parentElement !== host) host.appendChild(this.element);
    if (this.opened) {
      this.sizing.schedule(true);
      return;
    }
    this.opened = true;
    this.term.open(this.element);
    this.rendering.start();
    this.cleanups.push(installMouseCorrection(this.element));
    this.installInput();
    this.cleanups.push(this.sizing.observe());
    void this.start();
  }

  // ---- start-up ----

  private async start(): Promise<void> {
    const record = this.record;
    if (record.savedBuffer) {
      this.restored = true;
      // Parsed before anything else is written, to learn whether it left the widget on the alternate screen.
      await new Promise<void>((resolve) => this.term.write(record.savedBuffer!, resolve));
      if (this.phase === 'disposed') return;
      this.term.write(afterRestoredScreen(this.term.buffer.active.type === 'alternate'));
    }
    this.sizing.fit(true);

    const unlisten: UnlistenFn[] = await Promise.all([
      onPtyData(this.id, (payload) => this.handleData(payload)),
      onPtyExit(this.id, (payload) => this.handleExit(exitCodeOf(payload))),
      onOutputMissed(this.id, () => this.handleMissed()),
    ]);
    if (this.phase === 'disposed') {
      for (const u of unlisten) u();
      return;
    }
    this.cleanups.push(...unlisten);

    // Not measurable yet (hidden workspace): start at the default size and keep the widget in step, so
    // early output is laid out as the program meant it until the first real fit.
    if (!this.sizing.measured) this.term.resize(120, 32);
    try {
      await this.spawn.start(spawnOptions(record, this.term.cols, this.term.rows));
    } catch (error) {
      if (this.phase === 'starting') this.failStart(errorText(error));
      return;
    }
    if (this.phase !== 'starting') return;
    this.phase = 'live';
    this.sizing.fit(true);
    this.input.flush();
    this.startup.schedule();
  }

  private failStart(message: string): void {
    this.phase = 'failed';
    this.input.drop();
    this.term.write(`\r\n${RED}Failed to start ${this.record.title}: ${message}${RESET}\r\n`);
    this.failPendingTasks(null);
    this.callbacks.onExit(this.id, null);
  }

  // ---- input ----

  private installInput(): void {
    const term = this.term;
    installKeys(term, () => void this.paste());
    const subscriptions = [
      term.onData((data) => {
        this.rendering.typed();
        this.activity.followTyping(data);
        this.input.writeText(data);
      }),
      term.onBinary((data) => this.input.writeBinary(data)),
    ];
    this.cleanups.push(() => subscriptions.forEach((s) => s.dispose()));
  }

  // Types a prompt and presses Enter a moment later, as a person would; agents that read bracketed or
  // bulk input take an Enter in the same chunk as a newline inside the prompt.
  submit(text: string, taskId?: string): void {
    const trimmed = text.trim();
    if (!trimmed || this.phase === 'disposed') return;
    this.activity.startTask(taskId);
    this.input.writeText(trimmed);
    this.timers.later(SUBMIT_ENTER_DELAY_MS, () => this.input.writeText('\r'));
  }

  insert(text: string): void {
    if (text) this.input.writeText(text);
  }

  // Clipboard text goes as the terminal's own paste would send it: bracketed when the program asked for it.
  paste(): Promise<void> {
    return pasteClipboard(
      (text) => this.insert(pasteData(text, this.term.modes.bracketedPasteMode)),
      (text) => this.input.writeText(text),
    );
  }

  copySelection(): void {
    copySelection(this.term);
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
      // Several lines go in as one paste where the program asked for bracketed paste, so none runs early.
      const text = record.queuedPasteInput;
      if (text) this.insert(this.term.modes.bracketedPasteMode ? pasteData(text, true) : text);
    }
  }

  // ---- output ----

  private handleData(payload: unknown): void {
    if (this.phase === 'disposed') return;
    const text = this.output.decode(payload);
    if (text === null) return;
    this.missedNoted = false;
    // Acknowledged once parsed, so a flooding session waits for the widget instead of piling up here.
    this.rendering.output(text.length);
    this.term.write(text, this.output.ack);
    if (text) this.observeOutput(text);
  }

  private observeOutput(text: string): void {
    this.activity.markBusy();
    const activity = this.activity.watching;
    const startup = this.startup.watching;
    if (!activity && !startup) return;
    const plain = plainText(text);
    if (activity) this.activity.feed(plain);
    if (startup) this.startup.feed(plain);
  }

  // The page stopped taking output (a frozen tab) and the core went on without it: say so where it happened
  // rather than leave a screen that silently lacks part of its output.
  private handleMissed(): void {
    if (this.phase !== 'live' || this.missedNoted) return;
    this.missedNoted = true;
    this.term.write(`\r\n${DIM}[some output was skipped while this page was not keeping up]${RESET}\r\n`);
  }

  private handleExit(code: number | null): void {
    // A session given up on (timeout) was killed when it answered; its exit is no news.
    if (this.phase !== 'starting' && this.phase !== 'live') return;
    this.phase = 'exited';
    this.input.drop();
    const rest = this.output.flush();
    const note = code === null ? '[process exited]' : `[process exited with code ${code}]`;
    this.term.write(`${rest}\r\n${DIM}${note}${RESET}\r\n`);
    this.failPendingTasks(code);
    this.activity.ended();
    this.callbacks.onExit(this.id, code);
  }

  // The session ended (or never started): the running task gets its verdict, and a first prompt that was
  // never typed counts as failed.
  private failPendingTasks(code: number | null): void {
    this.activity.endTask(code);
    const taskId = this.startup.abandon();
    if (taskId) this.callbacks.onTaskStatus(this.id, 'failed', taskId);
  }

  // ---- sizing ----

  activate(): void {
    this.sizing.activate();
  }

  focus(): void {
    if (this.phase !== 'disposed') this.term.focus();
  }

  setFontSize(size: number): void {
    if (this.phase === 'disposed' || this.term.options.fontSize === size) return;
    this.term.options.fontSize = size;
    this.sizing.schedule(true);
  }

  setTheme(name: string): void {
    if (this.phase !== 'disposed') this.term.options.theme = terminalTheme(name);
  }

  // ---- saved screen ----

  // The screen and the last 1,000 lines of scrollback, or undefined when nothing was printed.
  serializedBuffer(): string | undefined {
    if (this.phase === 'disposed' || !this.opened) return undefined;
    try {
      // Without the input modes (mouse, focus and paste reports): they belonged to the program that set them,
      // and a restored screen has none.
      const text = this.serializer.serialize({ scrollback: SCROLLBACK_SAVED, excludeModes: true });
      return text.trim() ? text : undefined;
    } catch {
      return undefined;
    }
  }

  // ---- disposal ----

  dispose(): void {
    if (this.phase === 'disposed') return;
    const wasLive = this.phase === 'live';
    const wasStarting = this.phase === 'starting';
    this.phase = 'disposed';
    for (const cleanup of this.cleanups.splice(0)) {
      try {
        cleanup();
      } catch {
        // Clean-up goes on with the rest.
      }
    }
    this.timers.clear();
    this.startup.dispose();
    this.sizing.dispose();
    // A spawn still in flight is ended when it answers (see Spawn). A pane closed through the store has
    // been ended already; this covers a widget torn down while its pane stays.
    if (wasLive || (wasStarting && this.spawn.settled)) endSession(this.id);
    this.rendering.dispose();
    this.term.dispose();
    this.element.remove();
    this.input.drop();
    this.activity.dispose();
  }
}
