// Which terminal output the page acknowledges, and when: a wrong count either stalls a terminal for every
// page or lets a flood past the page's parser.
import { afterEach, describe, expect, it } from 'vitest';

import { acknowledge, listen, useTransport } from './index';
import type { EventSink } from './transport';

function fakeTransport() {
  const acks: [string, number][] = [];
  let sink: EventSink = () => {};
  useTransport((onEvent) => {
    sink = onEvent;
    return {
      invoke: async () => null,
      emit: () => {},
      ack: (name, count) => acks.push([name, count]),
      close: () => {},
    };
  });
  const flushed = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { acks, send: (name: string) => sink(name, 'aGk='), flushed };
}

afterEach(() => {
  delete (globalThis as { document?: unknown }).document;
});

describe('acknowledging terminal output', () => {
  it('acknowledges output no pane here listens to, and a pane acknowledges its own once', async () => {
    const { acks, send, flushed } = fakeTransport();
    send('pty://data/other');
    send('pty://data/other');
    send('pty://exit/other');
    await flushed();
    expect(acks).toEqual([['pty://data/other', 2]]);

    acks.length = 0;
    const unlisten = await listen('pty://data/mine', () => {});
    send('pty://data/mine');
    await flushed();
    expect(acks).toEqual([]);
    acknowledge('pty://data/mine');
    acknowledge('pty://data/mine');
    await flushed();
    expect(acks).toEqual([['pty://data/mine', 2]]);
    unlisten();
  });

  it('while the page is hidden, acknowledges on arrival and does not count the pane\'s later one again', async () => {
    const { acks, send, flushed } = fakeTransport();
    const unlisten = await listen('pty://data/bg', () => {});
    (globalThis as { document?: unknown }).document = { visibilityState: 'hidden' };
    send('pty://data/bg');
    send('pty://data/bg');
    await flushed();
    expect(acks).toEqual([['pty://data/bg', 2]]);

    (globalThis as { document?: unknown }).document = { visibilityState: 'visible' };
    send('pty://data/bg');
    acknowledge('pty://data/bg'); // the two hidden ones, parsed at last
    acknowledge('pty://data/bg');
    await flushed();
    expect(acks).toEqual([['pty://data/bg', 2]]);
    acknowledge('pty://data/bg'); // the visible one
    await flushed();
    expect(acks).toEqual([
      ['pty://data/bg', 2],
      ['pty://data/bg', 1],
    ]);
    unlisten();
  });
});
