// The page's only way to the core. The mechanics (invoke, listen, emit, acknowledgements) are in channel.ts;
// callers use the typed wrappers of ./commands, the one place where command and event names are written.
export * from './channel';
// What a stand-in transport implements (tests, another host), for useTransport.
export type { ConnectionSink, EventSink, Transport, TransportFactory } from './transport';
