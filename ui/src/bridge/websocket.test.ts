// The transport against a real WebSocket server speaking the serve-mode messages.
import type { AddressInfo } from 'node:net';
import { afterEach, describe, expect, it, vi } from 'vitest';
import WebSocket, { WebSocketServer } from 'ws';

import { emit, invoke, listen, useTransport } from './index';
import { CONNECTION_LOST, TOKEN_KEY, WebSocketTransport, bridgeUrl, takeToken } from './websocket';

interface Invoke {
  type: 'invoke';
  id: number | string;
  cmd: string;
  args: Record<string, unknown>;
}

async function startServer(onInvoke: (socket: WebSocket, call: Invoke) => void) {
  const server = new WebSocketServer({ host: '127.0.0.1', port: 0, path: '/bridge' });
  await new Promise((resolve) => server.once('listening', resolve));
  const connections: WebSocket[] = [];
  const received: unknown[] = [];
  server.on('connection', (socket) => {
    connections.push(socket);
    socket.on('message', (data) => {
      const message = JSON.parse(String(data));
      received.push(message);
      if (message.type === 'invoke') onInvoke(socket, message);
    });
  });
  const { port } = server.address() as AddressInfo;
  return { server, url: `ws://127.0.0.1:${port}/bridge`, connections, received };
}

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});

function connect(url: string, events: [string, unknown][] = [], states: boolean[] = []) {
  const transport = new WebSocketTransport({
    url,
    onEvent: (name, payload) => events.push([name, payload]),
    onConnection: (up) => states.push(up),
    createSocket: (u) => new WebSocket(u) as unknown as globalThis.WebSocket,
    retryFirstMs: 20,
    retryMaxMs: 50,
  });
  cleanups.push(() => transport.close());
  return transport;
}

describe('WebSocketTransport', () => {
  it('matches results to calls by id, whatever order they come back in', async () => {
    const held: [WebSocket, Invoke][] = [];
    const { server, url } = await startServer((socket, call) => {
      held.push([socket, call]);
      if (held.length < 3) return;
      // Answer in reverse, the last one as an error.
      for (const [s, c] of held.reverse()) {
        const answer =
          c.cmd === 'fail'
            ? { type: 'result', id: c.id, ok: false, error: 'Terminal session not found' }
            : { type: 'result', id: c.id, ok: true, value: { echo: c.args } };
        s.send(JSON.stringify(answer));
      }
    });
    cleanups.push(() => server.close());
    const transport = connect(url);

    // Sent before the socket is open: they must wait in order, not be lost.
    const a = transport.invoke('first', { n: 1 });
    const b = transport.invoke('second', { n: 2 });
    const c = transport.invoke('fail', {});
    await expect(a).resolves.toEqual({ echo: { n: 1 } });
    await expect(b).resolves.toEqual({ echo: { n: 2 } });
    await expect(c).rejects.toBe('Terminal session not found');
  });

  it('delivers events and survives messages it cannot read', async () => {
    const { server, url, connections, received } = await startServer((socket, call) =>
      socket.send(JSON.stringify({ type: 'result', id: call.id, ok: true, value: null })),
    );
    cleanups.push(() => server.close());
    const events: [string, unknown][] = [];
    const transport = connect(url, events);
    await transport.invoke('ping', {});

    const [socket] = connections;
    socket.send('not json');
    socket.send(JSON.stringify({ type: 'error', error: 'unknown message type' }));
    socket.send(JSON.stringify({ type: 'event', name: 'pty://data/term-1', payload: 'aGk=' }));
    socket.send(JSON.stringify({ type: 'event', name: 'pty://exit/term-1', payload: { code: 0 } }));
    transport.emit('korvel:active-context', { pane: 'term-1' });
    transport.ack('pty://data/term-1', 1);

    await vi.waitFor(() => expect(events).toHaveLength(2), { timeout: 2000 });
    expect(events).toEqual([
      ['pty://data/term-1', 'aGk='],
      ['pty://exit/term-1', { code: 0 }],
    ]);
    // The flow opt-in goes first, on open, before anything else.
    await vi.waitFor(() => expect(received).toHaveLength(4), { timeout: 2000 });
    expect(received[0]).toEqual({ type: 'flow', ack: true });
    expect(received.slice(2)).toEqual([
      { type: 'emit', name: 'korvel:active-context', payload: { pane: 'term-1' } },
      { type: 'ack', name: 'pty://data/term-1', count: 1 },
    ]);
  });

  it('after a drop, rejects the calls that were in flight and reconnects for new ones', async () => {
    let swallow = true;
    const { server, url, connections } = await startServer((socket, call) => {
      if (swallow) return;
      socket.send(JSON.stringify({ type: 'result', id: call.id, ok: true, value: 'pong' }));
    });
    cleanups.push(() => server.close());
    const states: boolean[] = [];
    const transport = connect(url, [], states);

    const lost = transport.invoke('never answered', {});
    await vi.waitFor(() => expect(connections).toHaveLength(1), { timeout: 2000 });
    await vi.waitFor(() => expect(states).toEqual([true]), { timeout: 2000 });
    swallow = false;
    connections[0].terminate();

    await expect(lost).rejects.toBe(CONNECTION_LOST);
    await expect(transport.invoke('ping', {})).resolves.toBe('pong');
    expect(connections).toHaveLength(2);
    expect(states).toEqual([true, false, true]);
  });
});

describe('bridge over the WebSocket transport', () => {
  it('routes events to the listeners of their name until each unlistens', async () => {
    // Stands in for the core: answers invokes and echoes emits to every client, as serve mode does.
    const { server, url, connections } = await startServer((socket, call) =>
      socket.send(JSON.stringify({ type: 'result', id: call.id, ok: true, value: call.cmd })),
    );
    server.on('connection', (socket) =>
      socket.on('message', (data) => {
        const message = JSON.parse(String(data));
        if (message.type !== 'emit') return;
        const event = JSON.stringify({ type: 'event', name: message.name, payload: message.payload });
        for (const client of connections) client.send(event);
      }),
    );
    cleanups.push(() => server.close());
    useTransport((onEvent, onConnection) => {
      const transport = new WebSocketTransport({
        url,
        onEvent,
        onConnection,
        createSocket: (u) => new WebSocket(u) as unknown as globalThis.WebSocket,
      });
      cleanups.push(() => transport.close());
      return transport;
    });

    const seen: string[] = [];
    const stopA = await listen<number>('tick', (e) => seen.push(`a${e.payload}`));
    await listen<number>('tick', () => {
      throw new Error('a failing listener must not starve the others');
    });
    await listen<number>('tick', (e) => seen.push(`c${e.payload}`));
    await listen<number>('other', (e) => seen.push(`other${e.payload}`));
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    cleanups.push(() => quiet.mockRestore());

    await expect(invoke('pty_list')).resolves.toBe('pty_list');
    emit('tick', 1);
    await vi.waitFor(() => expect(seen).toEqual(['a1', 'c1']), { timeout: 2000 });
    stopA();
    stopA();
    emit('tick', 2);
    emit('other', 3);
    await vi.waitFor(() => expect(seen).toEqual(['a1', 'c1', 'c2', 'other3']), { timeout: 2000 });
  });
});

describe('the bridge token', () => {
  function memory(initial: Record<string, string> = {}) {
    const items = new Map(Object.entries(initial));
    return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
  }
  const page = { protocol: 'http:', host: '127.0.0.1:4000', pathname: '/' };

  it.each([
    ['?token=abc123', '', '/'],
    ['?x=1&token=abc123&y=2', '', '/?x=1&y=2'],
    ['', '#token=abc123', '/'],
    ['?x=1', '#token=abc123', '/?x=1'],
  ])('takes %j%j out of the address and keeps it for the tab', (search, hash, address) => {
    const storage = memory();
    const replaced: string[] = [];
    const token = takeToken({ ...page, search, hash }, storage, (url) => replaced.push(url));
    expect(token).toBe('abc123');
    expect(storage.items.get(TOKEN_KEY)).toBe('abc123');
    expect(replaced).toEqual([address]);
  });

  it('finds the kept token after a reload, and none in a fresh tab', () => {
    const replaced: string[] = [];
    expect(takeToken({ ...page, search: '' }, memory({ [TOKEN_KEY]: 'kept' }), (u) => replaced.push(u))).toBe('kept');
    expect(takeToken({ ...page, search: '' }, memory(), (u) => replaced.push(u))).toBeNull();
    expect(replaced).toEqual([]);
  });

  it('presents the token on the socket address', () => {
    expect(bridgeUrl(page, 'a b&c')).toBe('ws://127.0.0.1:4000/bridge?token=a%20b%26c');
    expect(bridgeUrl({ ...page, protocol: 'https:' }, null)).toBe('wss://127.0.0.1:4000/bridge');
  });
});
