// Terminal sessions: starting, writing, resizing and ending them, and their output and exit events.
import { acknowledge, invoke, listen, type UnlistenFn } from '../channel';
import { OUTPUT_MISSED, ptyDataEvent, ptyExitEvent } from './eventNames';

export { isTerminalOutput, ptyDataEvent } from './eventNames';

// The `options` record of pty_spawn; fields left out take the core's defaults.
export interface SpawnOptions {
  id: string;
  shell?: string | null;
  args?: string[] | null;
  cwd?: string | null;
  cols?: number | null;
  rows?: number | null;
  env?: Record<string, string> | null;
}

export interface ProcessUsage {
  id: string;
  pid: number | null;
  processCount: number;
  cpuPercent: number;
  memoryBytes: number;
  readBytesPerSec: number;
  writeBytesPerSec: number;
  diskBytesPerSec: number;
}

export interface PtyExit {
  id: string;
  code: number | null;
  success: boolean;
}

// Answers the session id.
export function ptySpawn(options: SpawnOptions): Promise<string> {
  return invoke('pty_spawn', { options });
}

// `data` is base64 of the bytes to send.
export function ptyWrite(id: string, data: string): Promise<null> {
  return invoke('pty_write', { id, data });
}

export function ptyResize(id: string, cols: number, rows: number): Promise<null> {
  return invoke('pty_resize', { id, cols, rows });
}

// Pages do not call this directly: a session is ended by its owner, state/sessions.ts.
export function ptyKill(id: string): Promise<null> {
  return invoke('pty_kill', { id });
}

export function ptyList(): Promise<string[]> {
  return invoke('pty_list');
}

export function ptyUsage(id: string): Promise<ProcessUsage> {
  return invoke('pty_usage', { id });
}

// Each payload is base64 of one chunk of output; the listener acknowledges it once parsed.
export function onPtyData(id: string, handler: (payload: unknown) => void): Promise<UnlistenFn> {
  return listen<unknown>(ptyDataEvent(id), (event) => handler(event.payload));
}

export function onPtyExit(id: string, handler: (payload: unknown) => void): Promise<UnlistenFn> {
  return listen<unknown>(ptyExitEvent(id), (event) => handler(event.payload));
}

// The core skipped some of this session's output for this page (it had stopped taking it).
export function onOutputMissed(id: string, handler: () => void): Promise<UnlistenFn> {
  const name = ptyDataEvent(id);
  return listen<unknown>(OUTPUT_MISSED, (event) => {
    const names = (event.payload as { names?: unknown } | null)?.names;
    if (Array.isArray(names) && names.includes(name)) handler();
  });
}

// One delivery of the session's output has been parsed: the core may send that much more.
export function acknowledgeOutput(id: string): void {
  acknowledge(ptyDataEvent(id));
}
