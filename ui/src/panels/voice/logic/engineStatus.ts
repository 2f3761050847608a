// The speech engine's status, one store per page shared by every subscriber: the first subscriber asks the
// core, and requests made while one is in flight share its answer.
import type { SttStatus } from '../../../bridge/commands/voiceStatus';

export const INSTALLING_TEXT = 'Downloading local STT engine and compact model...';

export interface EngineState {
  status: SttStatus | null;
  checked: boolean;
  installing: boolean;
  error: string;
}

export interface EngineCalls {
  status(): Promise<SttStatus>;
  install(): Promise<SttStatus>;
}

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export class EngineStatusStore {
  private state: EngineState = { status: null, checked: false, installing: false, error: '' };
  private readonly listeners = new Set<() => void>();
  private inFlight: Promise<SttStatus | null> | null = null;

  constructor(private readonly calls: EngineCalls) {}

  get = (): EngineState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    const first = this.listeners.size === 0 && !this.state.checked;
    this.listeners.add(listener);
    if (first) void this.refresh();
    return () => this.listeners.delete(listener);
  };

  private set(change: Partial<EngineState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  // Asks the core; a caller arriving while a query runs gets the same answer. Null when the query failed
  // (its text is in `error`).
  refresh(): Promise<SttStatus | null> {
    if (this.inFlight) return this.inFlight;
    const query = this.calls.status().then(
      (status) => {
        this.set({ status, checked: true, error: status.available ? '' : this.state.error });
        return status;
      },
      (error: unknown) => {
        this.set({ checked: true, error: errorText(error) });
        return null;
      },
    );
    this.inFlight = query.finally(() => {
      this.inFlight = null;
    });
    return this.inFlight;
  }

  async install(): Promise<void> {
    if (this.state.installing) return;
    this.set({ installing: true, error: INSTALLING_TEXT });
    try {
      const status = await this.calls.install();
      this.set({ status, checked: true, installing: false, error: status.available ? '' : status.message });
    } catch (error) {
      this.set({ installing: false, error: errorText(error) });
    }
  }
}
