// The desktop transport against a stand-in for the program's side of the bridge: the message handler that
// answers {ok, value|error} as JSON text, and the page object that delivers event batches.
import { describe, expect, it } from 'vitest';

import { acknowledge, invoke, listen, useTransport } from './index';
import { DesktopTransport, TRANSPORT_CLOSED } from './desktop';

function fakeHost(answer: (message: Record<string, unknown>) => unknown = () => ({ ok: true, value: null })) {
  const sent: Record<string, unknown>[] = [];
  const subscribers = new Set<(name: string, payload: unknown) => void>();
  return {
    sent,
    handler: {
      postMessage: async (text: string) => {
        const message = JSON.parse(text) as Record<string, unknown>;
        sent.push(message);
        return JSON.stringify(answer(message));
      },
    },
    bridge: {
      subscribe(fn: (name: string, payload: unknown) => void) {
        subscribers.add(fn);
        return () => subscribers.delete(fn);
      },
    },
    deliver: (batch: [string, unknown][]) => {
      for (const [name, payload] of batch) for (const fn of subscribers) fn(name, payload);
    },
  };
}

describe('DesktopTransport', () => {
  it('answers invokes with the value or the error text, and asks for flow control first', async () => {
    const host = fakeHost((m) =>
      m.cmd === 'bad' ? { ok: false, error: 'Command bad not found' } : { ok: true, value: { echo: m.args } },
    );
    const transport = new DesktopTransport(host.handler, host.bridge, () => {});
    await expect(transport.invoke('good', { a: 1 })).resolves.toEqual({ echo: { a: 1 } });
    await expect(transport.invoke('bad', {})).rejects.toBe('Command bad not found');
    expect(host.sent[0]).toEqual({ type: 'flow' });
    transport.close();
    await expect(transport.invoke('good', {})).rejects.toBe(TRANSPORT_CLOSED);
  });

  it('carries events to listeners and coalesced acknowledgements back, through the bridge module', async () => {
    const host = fakeHost();
    useTransport((onEvent, onConnection) => new DesktopTransport(host.handler, host.bridge, onEvent, onConnection));
    const seen: unknown[] = [];
    const unlisten = await listen<string>('pty://data/t1', (e) => {
      seen.push(e.payload);
      acknowledge(e.event);
    });
    host.deliver([['pty://data/t1', 'YQ=='], ['pty://exit/t1', { code: 0 }], ['pty://data/t1', 'Yg==']]);
    expect(seen).toEqual(['YQ==', 'Yg==']);
    await new Promise((r) => setTimeout(r, 10));
    expect(host.sent.filter((m) => m.type === 'ack')).toEqual([{ type: 'ack', name: 'pty://data/t1', count: 2 }]);
    await invoke('pty_list');
    expect(host.sent.at(-1)).toEqual({ type: 'invoke', cmd: 'pty_list', args: {} });
    unlisten();
  });
});
