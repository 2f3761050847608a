// One terminal pane: an xterm.js view over a shell session of the core.
import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import { invoke, listen, type UnlistenFn } from '../bridge';
import { base64ToBytes, binaryStringToBase64, utf8ToBase64 } from '../logic/base64';

const theme = {
  background: '#14171d',
  foreground: '#c8d0e0',
  cursor: '#7aa2f7',
  cursorAccent: '#14171d',
  selectionBackground: '#33467c',
  black: '#1d2129',
  red: '#f7768e',
  green: '#9ece6a',
  yellow: '#e0af68',
  blue: '#7aa2f7',
  magenta: '#bb9af7',
  cyan: '#7dcfff',
  white: '#a9b1d6',
  brightBlack: '#565f89',
  brightRed: '#ff8fa3',
  brightGreen: '#b9f27c',
  brightYellow: '#ffc777',
  brightBlue: '#8fb3ff',
  brightMagenta: '#c7a9ff',
  brightCyan: '#a4e4ff',
  brightWhite: '#e6ebf5',
};

function newSessionId(): string {
  const random = crypto.getRandomValues(new Uint32Array(2));
  return `term-${Array.from(random, (n) => n.toString(36)).join('')}`;
}

// The exit event carries the code, alone or in a record.
function exitCode(payload: unknown): unknown {
  if (payload !== null && typeof payload === 'object' && 'code' in payload) return payload.code;
  return payload;
}

export interface TerminalPane {
  readonly id: string;
  dispose(): void;
}

export function mountTerminal(host: HTMLElement): TerminalPane {
  const id = newSessionId();
  const term = new Terminal({
    theme,
    fontFamily: '"JetBrains Mono", "DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 13,
    cursorBlink: true,
    scrollback: 5000,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.open(host);
  fit.fit();

  let running = false;
  let disposed = false;
  const unlisteners: Promise<UnlistenFn>[] = [];
  const report = (what: string) => (error: unknown) => console.warn(`${what} ${id}:`, error);

  const write = (data: string) => {
    if (running) invoke('pty_write', { id, data }).catch(report('pty_write'));
  };

  // Listen before spawning so the first prompt is not lost.
  unlisteners.push(
    listen<string>(`pty://data/${id}`, (event) => term.write(base64ToBytes(event.payload))),
    listen<unknown>(`pty://exit/${id}`, (event) => {
      running = false;
      term.write(`\r\n[process exited with code ${exitCode(event.payload)}]\r\n`);
    }),
  );

  invoke<string>('pty_spawn', { options: { id, cols: term.cols, rows: term.rows } })
    .then(() => {
      running = !disposed;
    })
    .catch((error: unknown) => {
      term.write(`\x1b[31m${String(error)}\x1b[0m\r\n`);
    });

  const subscriptions = [
    term.onData((data) => write(utf8ToBase64(data))),
    term.onBinary((data) => write(binaryStringToBase64(data))),
    term.onResize(({ cols, rows }) => {
      if (running) invoke('pty_resize', { id, cols, rows }).catch(report('pty_resize'));
    }),
  ];

  let frame = 0;
  const observer = new ResizeObserver(() => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => fit.fit());
  });
  observer.observe(host);
  term.focus();

  return {
    id,
    dispose() {
      disposed = true;
      observer.disconnect();
      cancelAnimationFrame(frame);
      for (const s of subscriptions) s.dispose();
      for (const u of unlisteners) void u.then((unlisten) => unlisten());
      if (running) invoke('pty_kill', { id }).catch(report('pty_kill'));
      running = false;
      term.dispose();
    },
  };
}
