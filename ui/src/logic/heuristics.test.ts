import { describe, expect, it } from 'vitest';

import { appendCapped, looksLikeFailure, looksLikePrompt, plainText } from './heuristics';

describe('plainText', () => {
  it.each([
    ['colours and cursor moves', '\x1b[1;32mok\x1b[0m\x1b[2K\x1b[?25l', 'ok'],
    ['carriage returns become line feeds', 'a\r\nb\rc', 'a\n\nb\nc'],
    ['intermediate bytes', 'x\x1b[1 qy', 'xy'],
    ['a lone ESC stays', '\x1b]0;title\x07', '\x1b]0;title\x07'],
  ])('%s', (_, input, expected) => {
    expect(plainText(input)).toBe(expected);
  });
});

describe('looksLikePrompt', () => {
  it.each([
    ['bare shell prompt', '$ ', true],
    ['root prompt after output', 'done\n# ', true],
    ['agent prompt with blanks', 'thinking...\n  >  \n', true],
    ['codex chevron', 'ready\n›', true],
    ['prompt in an earlier line', 'banner\n>\nmore text', true],
    ['prompt char followed by text', 'user@host:~$ ls', false],
    ['redrawn prompt line', plainText('working\r\x1b[2K> '), true],
    ['no prompt', 'compiling 3 files', false],
    ['empty', '', false],
  ])('%s', (_, text, expected) => {
    expect(looksLikePrompt(text)).toBe(expected);
  });
});

describe('looksLikeFailure', () => {
  it.each([
    ['bash', 'bash: claude: command not found', true],
    ['windows', "'codex' is not recognized as an internal or external command", true],
    ['upper case', 'FAILED TO START agent', true],
    ['spawn', 'Spawn failed: no such file', true],
    ['timeout', 'Failed to start Shell: terminal startup timed out', true],
    ['ordinary output', 'All tests passed', false],
  ])('%s', (_, text, expected) => {
    expect(looksLikeFailure(text)).toBe(expected);
  });
});

describe('appendCapped', () => {
  it('keeps only the last characters', () => {
    expect(appendCapped('abcdef', 'gh', 5)).toBe('defgh');
    expect(appendCapped('ab', 'c', 5)).toBe('abc');
    expect(appendCapped('', 'x'.repeat(20_000), 12_000)).toHaveLength(12_000);
  });
});
