import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useTransport, type EventSink } from '../bridge';
import { Store } from '../state/store';
import { CLOSE_CAPTURE_LIMIT_MS, installLifecycle } from './lifecycle';

// The close sequence of the desktop window: save, the last memory capture, then destroy, never held longer
// than the limit by a slow capture.
describe('window close', () => {
  let deliver: EventSink = () => undefined;
  let calls: string[] = [];
  let stop: () => void = () => undefined;

  beforeEach(() => {
    vi.useFakeTimers();
    const listeners = { addEventListener() {}, removeEventListener() {} };
    vi.stubGlobal('window', Object.assign(globalThis, listeners));
    vi.stubGlobal('document', { ...listeners, visibilityState: 'visible' });
    calls = [];
    useTransport((onEvent) => {
      deliver = onEvent;
      return {
        invoke: (cmd) => {
          calls.push(cmd);
          return Promise.resolve(null);
        },
        emit: () => undefined,
        close: () => undefined,
      };
    });
  });

  afterEach(() => {
    stop();
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  async function requestClose(beforeClose: () => Promise<void>) {
    stop = installLifecycle(new Store(null), beforeClose);
    await vi.advanceTimersByTimeAsync(0);
    deliver('korvel://close-requested', null);
    await vi.advanceTimersByTimeAsync(0);
  }

  it('waits for the capture, then closes', async () => {
    let finish: () => void = () => undefined;
    await requestClose(() => new Promise<void>((resolve) => (finish = resolve)));
    await vi.advanceTimersByTimeAsync(1000);
    expect(calls).toEqual([]);
    finish();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['plugin:window|destroy']);
  });

  it('closes after the limit when the capture never ends', async () => {
    await requestClose(() => new Promise<void>(() => undefined));
    await vi.advanceTimersByTimeAsync(CLOSE_CAPTURE_LIMIT_MS - 1);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toEqual(['plugin:window|destroy']);
  });

  it('closes when the capture fails', async () => {
    await requestClose(() => Promise.reject(new Error('no vault')));
    expect(calls).toEqual(['plugin:window|destroy']);
  });
});
