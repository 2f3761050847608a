// What the bridge needs from whatever carries calls to the core and events back.

// Receives every event the core sends to this page.
export type EventSink = (name: string, payload: unknown) => void;

// Told when the link to the core comes and goes.
export type ConnectionSink = (connected: boolean) => void;

export interface Transport {
  // Resolves with the command's value; rejects with the core's error text.
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit(name: string, payload: unknown): void;
  close(): void;
}

export type TransportFactory = (onEvent: EventSink, onConnection: ConnectionSink) => Transport;
