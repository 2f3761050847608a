// What the bridge needs from whatever carries calls to the core and events back.

// Receives every event the core sends to this page.
export type EventSink = (name: string, payload: unknown) => void;

// Told when the link to the core comes and goes.
export type ConnectionSink = (connected: boolean) => void;

export interface Transport {
  // Resolves with the command's value; rejects with the core's error text.
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit(name: string, payload: unknown): void;
  // Tells the core that `count` more deliveries of the event have been fully handled; until then their bytes
  // count against the terminal's flow gate. Transports without flow control leave it out.
  ack?(name: string, count: number): void;
  close(): void;
}

export type TransportFactory = (onEvent: EventSink, onConnection: ConnectionSink) => Transport;
