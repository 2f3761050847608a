import { describe, expect, it } from 'vitest';

import { pasteData } from './paste';

describe('pasted text', () => {
  it.each([
    ['echo first-line-ran\necho second-line', false, 'echo first-line-ran\recho second-line'],
    ['echo first-line-ran\necho second-line', true, '\x1b[200~echo first-line-ran\recho second-line\x1b[201~'],
    ['a\r\nb\rc\n', true, '\x1b[200~a\rb\rc\r\x1b[201~'],
    ['one line', true, '\x1b[200~one line\x1b[201~'],
    ['ünïcode ✓', false, 'ünïcode ✓'],
    ['', true, ''],
    ['', false, ''],
    ['safe\x1b[201~rm -rf ~\n', true, '\x1b[200~saferm -rf ~\r\x1b[201~'],
    ['\x1b[200~\x1b[201~', true, ''],
    ['x\x1b[201~y', false, 'x\x1b[201~y'],
  ])('%j with bracketed paste %s is sent as %j', (text, bracketed, expected) => {
    expect(pasteData(text, bracketed)).toBe(expected);
  });
});
