import { describe, expect, it } from 'vitest';

import { plainText } from './heuristics';
import { commandFinished, exitVerdict, feedTracker, newTracker, readyOnOutput, readyWhenQuiet, recheckAfter, taskVerdict } from './trackers';

function tracker(output: string, sentAt = 0) {
  const t = newTracker(sentAt, 'task-1');
  feedTracker(t, plainText(output));
  return t;
}

describe('taskVerdict', () => {
  it.each<[string, string, number, 'done' | 'failed' | null]>([
    ['failure text counts before 1,200 ms', 'bash: codex: command not found\n$ ', 300, 'failed'],
    ['prompt after 1,200 ms is done', 'Edited 3 files\n> ', 1_500, 'done'],
    ['prompt too early is not yet done', 'echo of the prompt\n> ', 1_200, null],
    ['no prompt keeps waiting', 'still thinking', 5_000, null],
    ['failure wins over a prompt', 'spawn failed\n$ ', 5_000, 'failed'],
  ])('%s', (_, output, now, expected) => {
    expect(taskVerdict(tracker(output), now)).toBe(expected);
  });

  it('reports once', () => {
    const t = tracker('> ');
    t.reported = true;
    expect(taskVerdict(t, 10_000)).toBeNull();
  });

  it('keeps the last 12,000 characters, so an old prompt can scroll out', () => {
    const t = tracker('$ \n');
    feedTracker(t, 'x'.repeat(12_000));
    expect(t.output).toHaveLength(12_000);
    expect(taskVerdict(t, 10_000)).toBeNull();
  });
});

describe('commandFinished', () => {
  it.each([
    ['prompt back after a long command', 'sleep 5\n$ ', 6_000, true],
    ['quick command within 1,200 ms', 'ls\nfile\n$ ', 800, false],
    ['no prompt yet', 'building...', 6_000, false],
  ])('%s', (_, output, now, expected) => {
    expect(commandFinished(tracker(output), now)).toBe(expected);
  });
});

// An agent that answers within the quiet time shows its prompt before 1,200 ms: the pane looks again then,
// or the task would stay running with no more output to wake it.
it.each<[string, string, number, number | null]>([
  ['prompt too early', 'fix it\nclaude got: fix it\n> ', 700, 501],
  ['prompt in time', 'fix it\n> ', 1_300, null],
  ['no prompt', 'thinking', 700, null],
])('recheck: %s', (_, output, now, wait) => {
  expect(recheckAfter(tracker(output), now)).toBe(wait);
  const reported = tracker(output);
  reported.reported = true;
  expect(recheckAfter(reported, now)).toBeNull();
});

describe('exit verdict', () => {
  it.each<[number | null, string]>([
    [0, 'done'],
    [1, 'failed'],
    [-1073741510, 'failed'],
    [null, 'failed'],
  ])('code %s -> %s', (code, expected) => {
    expect(exitVerdict(code)).toBe(expected);
  });
});

describe('startup input readiness', () => {
  it.each([
    ['prompt after 700 ms', '> ', 701, true, true],
    ['prompt too soon', '> ', 500, false, false],
    ['quiet long enough without a prompt', 'banner', 1_400, false, true],
    ['quiet but too soon', 'banner', 1_000, false, false],
  ])('%s', (_, buffer, now, onOutput, whenQuiet) => {
    expect(readyOnOutput(buffer, 0, now)).toBe(onOutput);
    expect(readyWhenQuiet(buffer, 0, now)).toBe(whenQuiet);
  });
});
