import { describe, expect, it } from 'vitest';
import { groupNotes, noteTime } from './list';

const notes = [
  { workspace: 'web', file: 'b.md', title: 'Deploy notes', updatedAt: 3 },
  { workspace: 'api', file: '2025-01-01-0900-session.md', title: 'Session — api', updatedAt: 2 },
  { workspace: 'web', file: 'a.md', title: 'Login bug', updatedAt: 1 },
];

describe('note list', () => {
  it.each([
    ['', [['api', ['2025-01-01-0900-session.md']], ['web', ['b.md', 'a.md']]]],
    ['LOGIN', [['web', ['a.md']]]],
    ['api', [['api', ['2025-01-01-0900-session.md']]]],
    ['b.md', [['web', ['b.md']]]],
    ['nothing', []],
  ])('search %j', (search, groups) => {
    expect(groupNotes(notes, search).map(([ws, list]) => [ws, list.map((n) => n.file)])).toEqual(groups);
  });

  it.each([[0], [-5], [Number.NaN], ['1700000000000'], [undefined], [1e20]])('shows no time for %j', (value) => {
    expect(noteTime(value)).toBe('');
  });

  it('shows month, day, hour and minute', () => {
    const text = noteTime(new Date(2025, 2, 14, 9, 7).getTime());
    expect(text).toMatch(/14/);
    expect(text).toMatch(/07/);
  });
});
