// What a pane has seen since a command or a task prompt was sent, and the rules that call it finished.
import { appendCapped, looksLikeFailure, looksLikePrompt } from './heuristics';

export const TRACKER_LIMIT = 12_000;
export const READINESS_LIMIT = 8_000;
export const QUIET_MS = 550;
// A prompt seen sooner is most likely the echo of the input itself.
export const MIN_COMPLETION_MS = 1_200;

export interface Tracker {
  sentAt: number;
  // Plain text (see plainText), last TRACKER_LIMIT characters.
  output: string;
  reported: boolean;
  taskId?: string;
}

export function newTracker(sentAt: number, taskId?: string): Tracker {
  return { sentAt, output: '', reported: false, taskId };
}

export function feedTracker(tracker: Tracker, plain: string): void {
  tracker.output = appendCapped(tracker.output, plain, TRACKER_LIMIT);
}

// Run when the output has been quiet for QUIET_MS. A failure text counts at once; a prompt only after
// MIN_COMPLETION_MS.
export function taskVerdict(tracker: Tracker, now: number): 'done' | 'failed' | null {
  if (tracker.reported) return null;
  if (looksLikeFailure(tracker.output)) return 'failed';
  if (now - tracker.sentAt > MIN_COMPLETION_MS && looksLikePrompt(tracker.output)) return 'done';
  return null;
}

// A prompt that showed too soon to count (an agent that answers at once) is looked at again once enough
// time has passed, instead of waiting for output that may never come: the wait in ms, or null.
export function recheckAfter(tracker: Tracker, now: number): number | null {
  if (tracker.reported || !looksLikePrompt(tracker.output)) return null;
  const elapsed = now - tracker.sentAt;
  return elapsed > MIN_COMPLETION_MS ? null : MIN_COMPLETION_MS - elapsed + 1;
}

export function commandFinished(tracker: Tracker, now: number): boolean {
  return !tracker.reported && now - tracker.sentAt > MIN_COMPLETION_MS && looksLikePrompt(tracker.output);
}

export function exitVerdict(code: number | null): 'done' | 'failed' {
  return code === 0 ? 'done' : 'failed';
}

// Startup input: the agent is taken as ready when it shows a prompt some time after its command was typed,
// or has been quiet long enough.
export const READY_PROMPT_MS = 700;
export const READY_QUIET_MS = 650;
export const READY_FALLBACK_QUIET_MS = 1_400;

export function readyOnOutput(buffer: string, commandAt: number, now: number): boolean {
  return now - commandAt > READY_PROMPT_MS && looksLikePrompt(buffer);
}

export function readyWhenQuiet(buffer: string, commandAt: number, now: number): boolean {
  return now - commandAt >= READY_FALLBACK_QUIET_MS || readyOnOutput(buffer, commandAt, now);
}
