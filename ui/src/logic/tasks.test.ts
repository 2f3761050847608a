import { describe, expect, it } from 'vitest';
import type { TaskRecord } from '../state/types';
import { AGENT_NAMES, ageText, cleanPrompt, historyOrder, promptPreview, taskPaneTitle } from './tasks';

describe('cleanPrompt', () => {
  it.each([
    // The names are tried in order, so the shorter name wins and " code" stays.
    ['claude', 'tell this claude code to refactor the parser', 'code to refactor the parser'],
    ['claude', 'ask claude', 'ask claude'],
    ['claude', 'Please ASK Claude to fix  the\n\tbuild', 'fix the build'],
    ['codex', 'please ask codex to add tests', 'add tests'],
    ['codex', 'ask claude to add tests', 'ask claude to add tests'],
    ['codex', 'have this codex cli rename x', 'cli rename x'],
    ['gemini', 'make gemini write docs', 'write docs'],
    ['gemini', 'use gemini cli to plan', 'plan'],
    ['agy', 'use antigravity to deploy', 'deploy'],
    ['agy', 'tell agy lint', 'lint'],
    ['shell', 'ask the terminal to run', 'ask the terminal to run'],
    ['shell', 'tell terminal to run ls', 'run ls'],
    ['shell', 'use ai to ls', 'ls'],
    ['custom', 'ask claude to go', 'go'],
    ['codex', '   spaced \n out  ', 'spaced out'],
    ['codex', 'use codex to', 'use codex to'],
  ])('%s: %j -> %j', (kind, prompt, expected) => {
    expect(cleanPrompt(prompt, kind)).toBe(expected);
  });

  it('knows each agent by its own names, then "agent" and "ai"', () => {
    expect(Object.fromEntries(Object.entries(AGENT_NAMES).map(([kind, names]) => [kind, names.join('|')]))).toEqual({
      claude: 'claude|claude code|agent|ai',
      codex: 'codex|codex cli|agent|ai',
      gemini: 'gemini|gemini cli|agent|ai',
      agy: 'agy|antigravity|antigravity cli|agent|ai',
      shell: 'shell|terminal|agent|ai',
    });
    for (const [kind, names] of Object.entries(AGENT_NAMES)) {
      for (const name of names.filter((n) => !n.includes(' '))) expect(cleanPrompt(`ask ${name} to do it`, kind)).toBe('do it');
      expect(cleanPrompt('ask nobody to do it', kind)).toBe('ask nobody to do it');
    }
  });
});

describe('texts', () => {
  it.each([
    ['short', 'Task: short'],
    ['x'.repeat(34), `Task: ${'x'.repeat(34)}`],
    ['x'.repeat(35), `Task: ${'x'.repeat(31)}...`],
    ['first line\nsecond', 'Task: first line'],
  ])('pane title of %j', (prompt, title) => {
    expect(taskPaneTitle(prompt)).toBe(title);
  });

  it('cuts a history row at 71 characters when longer than 74', () => {
    expect(promptPreview('y'.repeat(74))).toBe('y'.repeat(74));
    expect(promptPreview('y'.repeat(75))).toBe(`${'y'.repeat(71)}...`);
    expect(promptPreview('one\ntwo')).toBe('one');
  });

  it.each([
    [0, 'now'],
    [59_999, 'now'],
    [60_000, '1m'],
    [59 * 60_000 + 59_999, '59m'],
    [3_600_000, '1h'],
    [23 * 3_600_000 + 3_599_999, '23h'],
    [24 * 3_600_000, '1d'],
    [9 * 24 * 3_600_000, '9d'],
    [-5_000, 'now'],
  ])('age after %d ms is %s', (elapsed, text) => {
    expect(ageText(1_000_000_000_000, 1_000_000_000_000 + elapsed)).toBe(text);
  });
});

it('orders the history by last activity, newest first, keeping the stored order on ties', () => {
  const task = (id: string, updatedAt: number): TaskRecord => ({
    id,
    prompt: id,
    agentKind: 'codex',
    status: 'done',
    createdAt: 0,
    updatedAt,
  });
  expect(historyOrder([task('a', 5), task('b', 9), task('c', 5), task('d', 1)]).map((t) => t.id)).toEqual(['b', 'a', 'c', 'd']);
});
