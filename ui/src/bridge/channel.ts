// The mechanics of the page's way to the core: invoke commands, listen to events, emit events, acknowledge
// terminal output. Nothing outside this folder knows which transport carries them, and nothing outside
// ./commands names a command or an event.
import { isTerminalOutput } from './commands/eventNames';
import type { Transport, TransportFactory } from './transport';
import { createDesktopTransport, desktopHandler } from './desktop';
import { WebSocketTransport, bridgeUrl } from './websocket';

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}
export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

const listeners = new Map<string, Set<EventHandler<unknown>>>();
const connectionHandlers = new Set<(connected: boolean) => void>();
let transport: Transport | null = null;

function deliver(name: string, payload: unknown): void {
  const handlers = listeners.get(name);
  // Terminal output nobody here shows (another page's pane), or that a hidden page would only handle when a
  // throttled timer lets it, is acknowledged at once: otherwise this page would hold that terminal back for
  // every page.
  if (isTerminalOutput(name) && (!handlers || pageHidden())) {
    queueAck(name);
    // The pane still acknowledges it once parsed; that one is not sent again.
    if (handlers) ackedEarly.set(name, (ackedEarly.get(name) ?? 0) + 1);
  }
  if (!handlers) return;
  for (const handler of [...handlers]) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      console.error(`listener of ${name} failed`, error);
    }
  }
}

function pageHidden(): boolean {
  return typeof document !== 'undefined' && document.visibilityState === 'hidden';
}

function announce(connected: boolean): void {
  for (const handler of [...connectionHandlers]) handler(connected);
}

// Inside the desktop program the page has WebKit's message handler "korvel"; anywhere else it is served by
// `korvel serve` and talks over the WebSocket.
const defaultTransport: TransportFactory = (onEvent, onConnection) =>
  desktopHandler(window)
    ? createDesktopTransport(onEvent, onConnection)
    : new WebSocketTransport({ url: bridgeUrl(window.location), onEvent, onConnection });

function current(): Transport {
  transport ??= defaultTransport(deliver, announce);
  return transport;
}

// Replaces the transport (tests, another host); calls in flight on the old one are rejected.
export function useTransport(factory: TransportFactory): void {
  transport?.close();
  transport = factory(deliver, announce);
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current().invoke(cmd, args) as Promise<T>;
}

export function listen<T>(name: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  current();
  let handlers = listeners.get(name);
  if (!handlers) listeners.set(name, (handlers = new Set()));
  const entry = handler as EventHandler<unknown>;
  handlers.add(entry);
  return Promise.resolve(() => {
    handlers.delete(entry);
    if (handlers.size === 0 && listeners.get(name) === handlers) listeners.delete(name);
  });
}

// Goes to every listener of every page, this one included, by way of the core.
export function emit(name: string, payload?: unknown): void {
  current().emit(name, payload ?? null);
}

// Acknowledgements are summed per event and sent once per task, so a burst of small chunks costs one message.
const pendingAcks = new Map<string, number>();
// Deliveries acknowledged on arrival whose pane's own acknowledgement is still to come, per event.
const ackedEarly = new Map<string, number>();
let ackScheduled = false;

function flushAcks(): void {
  ackScheduled = false;
  const acks = [...pendingAcks];
  pendingAcks.clear();
  for (const [name, count] of acks) transport?.ack?.(name, count);
}

// One delivery of `name` is fully handled (a terminal's output has been parsed). A page that floods slower than
// the core produces holds the terminal back this way instead of piling up unparsed output.
export function acknowledge(name: string): void {
  const early = ackedEarly.get(name);
  if (early !== undefined) {
    if (early <= 1) ackedEarly.delete(name);
    else ackedEarly.set(name, early - 1);
    return;
  }
  queueAck(name);
}

function queueAck(name: string): void {
  pendingAcks.set(name, (pendingAcks.get(name) ?? 0) + 1);
  if (ackScheduled) return;
  ackScheduled = true;
  // A microtask, not a timer: timers of a background page are throttled to one a second or slower.
  queueMicrotask(flushAcks);
}

export function onConnectionChange(handler: (connected: boolean) => void): UnlistenFn {
  connectionHandlers.add(handler);
  return () => connectionHandlers.delete(handler);
}
