// The memory page's note list: the search and the grouping by workspace.

export interface ListedNote {
  workspace: string;
  file: string;
  title: string;
  updatedAt: unknown;
}

const TIME_FORMAT: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' };

// Local short month, day, hour and minute; nothing for a missing or impossible time.
export function noteTime(updatedAt: unknown): string {
  if (typeof updatedAt !== 'number' || !Number.isFinite(updatedAt) || updatedAt <= 0) return '';
  const date = new Date(updatedAt);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleString(undefined, TIME_FORMAT);
}

// Notes matching the search (title, workspace or file name, ignoring case), grouped by workspace with the
// groups in name order and each group in list order.
export function groupNotes<T extends ListedNote>(notes: readonly T[], search: string): [string, T[]][] {
  const needle = search.trim().toLowerCase();
  const groups = new Map<string, T[]>();
  for (const note of notes) {
    if (needle && ![note.title, note.workspace, note.file].some((field) => field.toLowerCase().includes(needle))) continue;
    const group = groups.get(note.workspace);
    if (group) group.push(note);
    else groups.set(note.workspace, [note]);
  }
  return [...groups].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}
