// The panel's texts and small decisions, kept free of the DOM so that they can be tested as tables.

const MINUTE = 60;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** A commit time (seconds since the epoch) relative to `nowMs`. */
export function relativeDate(seconds: number, nowMs: number = Date.now()): string {
  const age = Math.floor(nowMs / 1000) - seconds;
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)}d ago`;
  return new Date(seconds * 1000).toLocaleDateString();
}

/** "Mar 4, 2026, 09:05" in the user's locale. */
export function commitDateTime(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

export function remoteSummary(ahead: number, behind: number): string {
  const parts: string[] = [];
  if (ahead > 0) parts.push(`${ahead} outgoing`);
  if (behind > 0) parts.push(`${behind} incoming`);
  return parts.length > 0 ? parts.join(' / ') : 'Up to date';
}

export function pullLabel(behind: number): string {
  return behind > 0 ? `Pull (${behind})` : 'Pull';
}

export function reviewPushLabel(ahead: number): string {
  return ahead > 0 ? `Review Push (${ahead})` : 'Review Push';
}

export function pushSubtitle(count: number, remote: string): string {
  return `${count} commit${count === 1 ? '' : 's'} to ${remote}`;
}

/** "modified" → "M". */
export function statusLetter(status: string): string {
  return status.slice(0, 1).toUpperCase();
}

export function firstLine(message: string): string {
  return message.split(/\r?\n/, 1)[0] ?? '';
}

/** Everything after the message's first line, or '' when there is nothing more. */
export function messageBody(message: string): string {
  return message.split(/\r?\n/).slice(1).join('\n').trim();
}

export interface GraphCell {
  lineUp: boolean;
  lineDown: boolean;
  merge: boolean;
}

/** The history graph's cell for row `index` of `count` rows. */
export function graphCell(index: number, count: number, parents: readonly string[]): GraphCell {
  return { lineUp: index > 0, lineDown: index < count - 1, merge: parents.length > 1 };
}

/**
 * A path cut in the middle to at most `max` characters, keeping as much of the file name as fits:
 * "src/components/…/Button.tsx".
 */
export function middleCut(path: string, max: number): string {
  const chars = Array.from(path);
  if (chars.length <= max) return path;
  if (max <= 1) return '…';
  const slash = path.lastIndexOf('/');
  const name = slash >= 0 ? Array.from(path.slice(slash)) : [];
  const room = max - 1;
  // The name (with its slash) wins the tail when it leaves some of the head visible.
  const tail = name.length > 0 && name.length <= room - 3 ? name.length : Math.ceil(room / 2);
  const head = room - tail;
  return chars.slice(0, head).join('') + '…' + chars.slice(chars.length - tail).join('');
}

/** The folder and the file name of a path, for rows that let the folder give way first. */
export function splitPath(path: string): { dir: string; name: string } {
  const trimmed = path.endsWith('/') ? path.slice(0, -1) : path;
  const slash = trimmed.lastIndexOf('/');
  if (slash < 0) return { dir: '', name: path };
  return { dir: path.slice(0, slash + 1), name: path.slice(slash + 1) };
}

export function matchesFilter(path: string, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  return needle === '' || path.toLowerCase().includes(needle);
}
