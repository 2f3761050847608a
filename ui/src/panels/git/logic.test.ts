import { describe, expect, it } from 'vitest';
import { parseUnifiedDiff, type DiffRow } from './diff';
import { graphCell, middleCut, pushSubtitle, relativeDate, remoteSummary, splitPath, statusLetter, messageBody } from './format';

const row = (kind: DiffRow['kind'], number: number | null, text: string): DiffRow => ({ kind, number, text });

describe('parseUnifiedDiff', () => {
  const cases: { name: string; patch: string; rows: DiffRow[] }[] = [
    {
      name: 'a hunk header with counts numbers its rows from both starts',
      patch: 'diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -3,3 +3,3 @@ fn main\n keep\n-old\n+new\n end\n',
      rows: [
        row('hunk', null, '@@ -3,3 +3,3 @@ fn main'),
        row('context', 3, 'keep'),
        row('deleted', 4, 'old'),
        row('added', 4, 'new'),
        row('context', 5, 'end'),
      ],
    },
    {
      name: 'a hunk header without counts',
      patch: '--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n',
      rows: [row('hunk', null, '@@ -1 +1 @@'), row('deleted', 1, 'a'), row('added', 1, 'b')],
    },
    {
      name: '"new file mode" before the first hunk is an unnumbered context row',
      patch: 'diff --git a/n b/n\nnew file mode 100644\nindex 0000000..1\n--- /dev/null\n+++ b/n\n@@ -0,0 +1,2 @@\n+one\n+two\n',
      rows: [row('context', null, 'new file mode 100644'), row('hunk', null, '@@ -0,0 +1,2 @@'), row('added', 1, 'one'), row('added', 2, 'two')],
    },
    {
      name: 'a CRLF patch gives the same rows, without the carriage returns',
      patch: '--- a/x\r\n+++ b/x\r\n@@ -1,2 +1,2 @@\r\n same\r\n-a\r\n+b\r\n',
      rows: [row('hunk', null, '@@ -1,2 +1,2 @@'), row('context', 1, 'same'), row('deleted', 2, 'a'), row('added', 2, 'b')],
    },
    {
      name: 'a line of just "-" or "+" is an empty deleted or added line',
      patch: '@@ -1,2 +1,2 @@\n-\n+\n \n',
      rows: [row('hunk', null, '@@ -1,2 +1,2 @@'), row('deleted', 1, ''), row('added', 1, ''), row('context', 2, '')],
    },
    {
      name: '"\\ No newline at end of file" is a note that takes no number',
      patch: '@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+a\n\\ No newline at end of file\n',
      rows: [
        row('hunk', null, '@@ -1 +1 @@'),
        row('deleted', 1, 'a'),
        row('note', null, '\\ No newline at end of file'),
        row('added', 1, 'a'),
        row('note', null, '\\ No newline at end of file'),
      ],
    },
    {
      name: 'inside a hunk "--- x" and "+++ x" are changed lines, not file headers',
      patch: '--- a/q.sql\n+++ b/q.sql\n@@ -1,2 +1,2 @@\n--- comment\n+++ counter;\n select\n',
      rows: [row('hunk', null, '@@ -1,2 +1,2 @@'), row('deleted', 1, '-- comment'), row('added', 1, '++ counter;'), row('context', 2, 'select')],
    },
    {
      name: 'a binary change is its notice, unnumbered',
      patch: 'diff --git a/b.bin b/b.bin\nnew file mode 100644\nindex 0000000..e69de29\nBinary files /dev/null and b/b.bin differ\n',
      rows: [row('context', null, 'new file mode 100644'), row('context', null, 'Binary files /dev/null and b/b.bin differ')],
    },
    {
      name: 'two hunks, the second resetting both counters',
      patch: '@@ -1,1 +1,1 @@\n-a\n+b\n@@ -10,2 +10,3 @@\n x\n+y\n z\n',
      rows: [
        row('hunk', null, '@@ -1,1 +1,1 @@'),
        row('deleted', 1, 'a'),
        row('added', 1, 'b'),
        row('hunk', null, '@@ -10,2 +10,3 @@'),
        row('context', 10, 'x'),
        row('added', 11, 'y'),
        row('context', 12, 'z'),
      ],
    },
    { name: 'an empty patch has no rows', patch: '', rows: [] },
  ];
  it.each(cases)('$name', ({ patch, rows }) => {
    expect(parseUnifiedDiff(patch)).toEqual(rows);
  });
});

describe('relativeDate', () => {
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  const at = (secondsAgo: number) => Math.floor(now / 1000) - secondsAgo;
  it.each([
    [0, 'just now'],
    [59, 'just now'],
    [60, '1m ago'],
    [59 * 60 + 59, '59m ago'],
    [60 * 60, '1h ago'],
    [24 * 3600 - 1, '23h ago'],
    [24 * 3600, '1d ago'],
    [7 * 86400 - 1, '6d ago'],
    [-30, 'just now'],
  ])('%i seconds ago reads %s', (ago, text) => {
    expect(relativeDate(at(ago), now)).toBe(text);
  });
  it('a week and older is the local date', () => {
    const seconds = at(7 * 86400);
    expect(relativeDate(seconds, now)).toBe(new Date(seconds * 1000).toLocaleDateString());
  });
});

describe('remote texts', () => {
  it.each([
    [0, 0, 'Up to date'],
    [2, 0, '2 outgoing'],
    [0, 3, '3 incoming'],
    [2, 3, '2 outgoing / 3 incoming'],
  ])('ahead %i behind %i: %s', (ahead, behind, text) => {
    expect(remoteSummary(ahead, behind)).toBe(text);
  });
  it.each([
    [1, 'origin', '1 commit to origin'],
    [2, 'upstream', '2 commits to upstream'],
  ])('%i outgoing to %s', (n, remote, text) => {
    expect(pushSubtitle(n, remote)).toBe(text);
  });
});

describe('graphCell', () => {
  it.each([
    { name: 'first row', index: 0, count: 3, parents: ['a'], cell: { lineUp: false, lineDown: true, merge: false } },
    { name: 'middle row', index: 1, count: 3, parents: ['a'], cell: { lineUp: true, lineDown: true, merge: false } },
    { name: 'last row (a root commit)', index: 2, count: 3, parents: [], cell: { lineUp: true, lineDown: false, merge: false } },
    { name: 'merge', index: 1, count: 3, parents: ['a', 'b'], cell: { lineUp: true, lineDown: true, merge: true } },
    { name: 'only row', index: 0, count: 1, parents: ['a'], cell: { lineUp: false, lineDown: false, merge: false } },
  ])('$name', ({ index, count, parents, cell }) => {
    expect(graphCell(index, count, parents)).toEqual(cell);
  });
});

describe('paths and words', () => {
  it.each([
    ['src/a.ts', 20, 'src/a.ts'],
    ['src/components/forms/inputs/TextField.tsx', 30, 'src/components/…/TextField.tsx'],
    ['a/very-long-file-name-that-cannot-fit-anywhere.ts', 20, 'a/very-lo…nywhere.ts'],
    ['no-slash-but-long-name.txt', 10, 'no-s…e.txt'],
    ['x/ü/ü/ü/ü/ü/ü/ü/ü/ü/ü.txt', 12, 'x/ü/ü…/ü.txt'],
  ])('middleCut(%s, %i) = %s', (path, max, cut) => {
    const result = middleCut(path, max);
    expect(result).toBe(cut);
    expect(Array.from(result).length).toBeLessThanOrEqual(max);
  });
  it('splits a path into folder and name', () => {
    expect(splitPath('src/git/status.cpp')).toEqual({ dir: 'src/git/', name: 'status.cpp' });
    expect(splitPath('README.md')).toEqual({ dir: '', name: 'README.md' });
  });
  it('status letters and message bodies', () => {
    expect(['staged', 'untracked', 'modified', 'deleted', 'renamed', 'unknown'].map(statusLetter).join('')).toBe('SUMDRU');
    expect(messageBody('Title\n\n  Body line 1\nBody line 2  \n')).toBe('Body line 1\nBody line 2');
    expect(messageBody('Title only')).toBe('');
  });
});
