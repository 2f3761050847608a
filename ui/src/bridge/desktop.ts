// The desktop program: calls go through WebKit's script message handler "korvel" (its promise carries the
// answer), and events arrive in batches through the host's page object `__korvelBridge`.
import type { ConnectionSink, EventSink, Transport } from './transport';

export const TRANSPORT_CLOSED = 'bridge closed';

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface HostBridge {
  subscribe(fn: (name: string, payload: unknown) => void): () => void;
}

interface DesktopWindow {
  webkit?: { messageHandlers?: { korvel?: MessageHandler } };
  __korvelBridge?: HostBridge;
}

type Answer = { ok: true; value: unknown } | { ok: false; error: string };

export function desktopHandler(win: unknown = globalThis): MessageHandler | undefined {
  return (win as DesktopWindow).webkit?.messageHandlers?.korvel;
}

export class DesktopTransport implements Transport {
  private closed = false;
  private readonly unsubscribe: () => void;

  constructor(
    private readonly handler: MessageHandler,
    host: HostBridge | undefined,
    onEvent: EventSink,
    onConnection?: ConnectionSink,
  ) {
    this.unsubscribe = host?.subscribe((name, payload) => onEvent(name, payload)) ?? (() => {});
    // From here on the host keeps terminal output counted until this page acknowledges it.
    void this.post({ type: 'flow' }).catch(() => {});
    onConnection?.(true);
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.closed) throw TRANSPORT_CLOSED;
    const answer = (await this.post({ type: 'invoke', cmd, args })) as Answer;
    if (answer.ok) return answer.value;
    throw answer.error;
  }

  emit(name: string, payload: unknown): void {
    if (this.closed) return;
    void this.post({ type: 'emit', name, payload }).catch((error) => console.warn('bridge: emit failed', error));
  }

  ack(name: string, count: number): void {
    if (this.closed) return;
    void this.post({ type: 'ack', name, count }).catch(() => {});
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.unsubscribe();
  }

  private async post(message: Record<string, unknown>): Promise<unknown> {
    const text = await this.handler.postMessage(JSON.stringify(message));
    if (typeof text !== 'string') throw 'bridge: unreadable answer';
    return JSON.parse(text) as unknown;
  }
}

export function createDesktopTransport(onEvent: EventSink, onConnection?: ConnectionSink): Transport {
  const win = globalThis as unknown as DesktopWindow;
  return new DesktopTransport(desktopHandler(win)!, win.__korvelBridge, onEvent, onConnection);
}
