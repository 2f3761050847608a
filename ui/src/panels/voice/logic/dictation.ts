// Push-to-talk: the start and release of a dictation, as a small state machine over injected calls, so the
// order of its steps (and a release that comes while the start is still pending) is tested without a page.
import type { SttStatus } from '../../../bridge/commands/voiceStatus';
import { errorText } from './engineStatus';

export type DictationPhase = 'idle' | 'recording' | 'transcribing';

export const NO_PANE_TEXT = 'Open or select a terminal before using KVvoice.';
export const NO_PANE_AT_DELIVERY_TEXT = 'KVvoice needs an active terminal.';

export interface DictationState {
  phase: DictationPhase;
  menuOpen: boolean;
  error: string;
  // The pane the running dictation goes to, for its header's indicator.
  target: string | null;
}

export interface DictationCalls {
  activePane(): string | null;
  status(): Promise<SttStatus>;
  startRecording(): Promise<unknown>;
  stopAndTranscribe(): Promise<string>;
  // Inserts the text into the active pane; false when there is none.
  deliver(text: string): boolean;
  setMenuOpen(open: boolean): void;
}

export class Dictation {
  private state: DictationState = { phase: 'idle', menuOpen: false, error: '', target: null };
  private readonly listeners = new Set<() => void>();
  private pendingStop = false;
  private openMenuAtEnd = false;
  // A start is on its way (status query or recording start): the phase is still idle meanwhile.
  private starting = false;

  constructor(private readonly calls: DictationCalls) {}

  get = (): DictationState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<DictationState>): void {
    if ('menuOpen' in change && change.menuOpen !== this.state.menuOpen) this.calls.setMenuOpen(change.menuOpen!);
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  // The menu's own open flag follows the toolbar toggle and clicks outside.
  menuChanged(open: boolean): void {
    if (open !== this.state.menuOpen) {
      this.state = { ...this.state, menuOpen: open };
      for (const listener of [...this.listeners]) listener();
    }
  }

  setError(error: string): void {
    this.set({ error });
  }

  // `fromMenu`: the talk button, which keeps the menu open; the hotkey leaves it closed.
  async start(fromMenu: boolean): Promise<void> {
    if (this.state.phase !== 'idle' || this.starting) return;
    const pane = this.calls.activePane();
    if (!pane) {
      this.pendingStop = false;
      this.set({ target: null, menuOpen: true, error: NO_PANE_TEXT });
      return;
    }
    this.openMenuAtEnd = fromMenu;
    this.starting = true;
    this.set({ target: pane });
    try {
      const status = await this.calls.status();
      if (!status.available) {
        this.starting = false;
        this.pendingStop = false;
        this.set({ target: null, menuOpen: true, error: status.message });
        return;
      }
      await this.calls.startRecording();
      this.starting = false;
      this.set({ menuOpen: fromMenu, error: '', phase: 'recording' });
    } catch (error) {
      this.starting = false;
      this.pendingStop = false;
      this.set({ menuOpen: true, phase: 'idle', target: null, error: errorText(error) });
      return;
    }
    if (this.pendingStop) {
      this.pendingStop = false;
      await this.finish();
    }
  }

  async release(): Promise<void> {
    if (this.state.phase !== 'recording') {
      // Recording is still starting: act on the release as soon as it has.
      if (this.state.phase === 'idle' && this.starting) this.pendingStop = true;
      return;
    }
    this.pendingStop = false;
    await this.finish();
  }

  private async finish(): Promise<void> {
    this.set({ phase: 'transcribing', error: '' });
    let error = '';
    try {
      const text = (await this.calls.stopAndTranscribe()).trim();
      if (text && !this.calls.deliver(text)) error = NO_PANE_AT_DELIVERY_TEXT;
    } catch (failure) {
      error = errorText(failure);
    }
    this.set({ phase: 'idle', target: null, ...(error ? { error } : {}), ...(this.openMenuAtEnd ? { menuOpen: true } : {}) });
  }
}
