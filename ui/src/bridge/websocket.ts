// Serve mode: one WebSocket to /bridge carries invokes, their results and every event.
import type { ConnectionSink, EventSink, Transport } from './transport';

export const CONNECTION_LOST = 'connection to Korvel lost';
export const TRANSPORT_CLOSED = 'bridge closed';

export interface WebSocketTransportOptions {
  url: string;
  onEvent: EventSink;
  onConnection?: ConnectionSink;
  // Node has no global WebSocket before 22; tests hand in the `ws` package's.
  createSocket?: (url: string) => WebSocket;
  retryFirstMs?: number;
  retryMaxMs?: number;
}

export const TOKEN_KEY = 'korvel.bridgeToken';

export interface PageLocation {
  protocol: string;
  host: string;
  pathname?: string;
  search?: string;
  hash?: string;
}

type TokenStore = Pick<Storage, 'getItem' | 'setItem'>;

function tabStorage(): TokenStore | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null; // storage disabled
  }
}

function withoutToken(params: string, prefix: '?' | '#'): string {
  const kept = new URLSearchParams(params.slice(1));
  kept.delete('token');
  const rest = kept.toString();
  return rest ? `${prefix}${rest}` : '';
}

// The address korvel serve printed carries the token (in the query, or in the fragment, which never reaches
// a server). The page keeps it for this tab only and takes it out of the address bar and its history; a
// reload or a window this tab opens finds it again in the tab's storage. No cookie: browsers send cookies to
// every port of a host, so one would reach every other server on the machine.
export function takeToken(
  location: PageLocation,
  storage: TokenStore | null = tabStorage(),
  replaceUrl: (url: string) => void = (url) => history.replaceState(history.state, '', url),
): string | null {
  const fromUrl = (params: string | undefined) =>
    params && params.length > 1 ? new URLSearchParams(params.slice(1)).get('token') : null;
  const given = fromUrl(location.search) ?? fromUrl(location.hash);
  if (given) {
    storage?.setItem(TOKEN_KEY, given);
    const search = withoutToken(location.search ?? '', '?');
    const hash = fromUrl(location.hash) ? withoutToken(location.hash ?? '', '#') : (location.hash ?? '');
    try {
      replaceUrl(`${location.pathname ?? '/'}${search}${hash}`);
    } catch {
      // not a page (tests) or not allowed: the token merely stays visible
    }
    return given;
  }
  return storage?.getItem(TOKEN_KEY) ?? null;
}

// The page's own origin, with the token that authorises the socket.
export function bridgeUrl(location: PageLocation, token: string | null = takeToken(location)): string {
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const query = token ? `?token=${encodeURIComponent(token)}` : '';
  return `${scheme}//${location.host}/bridge${query}`;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
  sent: boolean;
}

type ServerMessage =
  | { type: 'result'; id: number; ok: true; value: unknown }
  | { type: 'result'; id: number; ok: false; error: string }
  | { type: 'event'; name: string; payload: unknown }
  | { type: 'error'; error: string };

export class WebSocketTransport implements Transport {
  private readonly options: Required<Omit<WebSocketTransportOptions, 'onConnection'>> &
    Pick<WebSocketTransportOptions, 'onConnection'>;
  private socket: WebSocket | null = null;
  private connected = false;
  private closed = false;
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  // Messages made while the socket was down, sent in order once it is up again.
  private outbox: { text: string; id?: number }[] = [];
  private retryMs: number;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(options: WebSocketTransportOptions) {
    this.options = {
      createSocket: (url) => new WebSocket(url),
      retryFirstMs: 250,
      retryMaxMs: 5000,
      ...options,
    };
    this.retryMs = this.options.retryFirstMs;
    this.connect();
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    if (this.closed) return Promise.reject(TRANSPORT_CLOSED);
    const id = this.nextId++;
    const text = JSON.stringify({ type: 'invoke', id, cmd, args });
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, sent: false });
      this.send(text, id);
    });
  }

  emit(name: string, payload: unknown): void {
    if (this.closed) return;
    this.send(JSON.stringify({ type: 'emit', name, payload }));
  }

  ack(name: string, count: number): void {
    // Only deliveries of the current socket are held for us; acknowledging across a reconnect would free
    // another connection's.
    if (this.closed || !this.connected || !this.socket) return;
    this.socket.send(JSON.stringify({ type: 'ack', name, count }));
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.socket?.close();
    this.failPending(() => true, TRANSPORT_CLOSED);
    this.outbox = [];
  }

  private send(text: string, id?: number): void {
    if (this.connected && this.socket) {
      this.socket.send(text);
      if (id !== undefined) this.pending.get(id)!.sent = true;
    } else {
      this.outbox.push({ text, id });
    }
  }

  private connect(): void {
    const socket = this.options.createSocket(this.options.url);
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.connected = true;
      this.retryMs = this.options.retryFirstMs;
      // From here on the core keeps terminal output it sent us counted until we acknowledge it.
      socket.send(JSON.stringify({ type: 'flow', ack: true }));
      const queued = this.outbox;
      this.outbox = [];
      for (const { text, id } of queued) this.send(text, id);
      this.options.onConnection?.(true);
    };
    socket.onmessage = (event: MessageEvent) => {
      if (typeof event.data === 'string') this.receive(event.data);
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      const wasConnected = this.connected;
      this.connected = false;
      this.socket = null;
      // A sent call may or may not have run; its answer is gone either way, so its caller must know.
      this.failPending((p) => p.sent, CONNECTION_LOST);
      if (wasConnected) this.options.onConnection?.(false);
      if (this.closed) return;
      this.retryTimer = setTimeout(() => {
        this.retryTimer = null;
        if (!this.closed) this.connect();
      }, this.retryMs);
      this.retryMs = Math.min(this.retryMs * 2, this.options.retryMaxMs);
    };
  }

  private receive(text: string): void {
    let message: ServerMessage;
    try {
      message = JSON.parse(text) as ServerMessage;
    } catch {
      console.warn('bridge: unreadable message', text);
      return;
    }
    switch (message.type) {
      case 'result': {
        const call = this.pending.get(message.id);
        if (!call) return;
        this.pending.delete(message.id);
        if (message.ok) call.resolve(message.value);
        else call.reject(message.error);
        break;
      }
      case 'event':
        this.options.onEvent(message.name, message.payload);
        break;
      case 'error':
        console.warn('bridge: the core refused a message:', message.error);
        break;
    }
  }

  private failPending(which: (p: Pending) => boolean, error: string): void {
    for (const [id, call] of this.pending) {
      if (!which(call)) continue;
      this.pending.delete(id);
      call.reject(error);
    }
  }
}
