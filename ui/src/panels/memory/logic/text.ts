// Names and plain text for the session capture: the vault folder of a workspace, the stamp that names this
// run's session note, and the text of a pane's serialized buffer without its escape sequences.

const SLUG_LIMIT = 80;

const EDGES = /^[-._]+|[-._]+$/g;

// The vault folder name of a workspace. The core slugs the name again, which must leave it unchanged: so
// the ends are trimmed once more after the cut, as the core would.
export function workspaceSlug(name: string): string {
  const slug = name.trim().replace(/[^A-Za-z0-9_.-]+/g, '-').replace(EDGES, '').slice(0, SLUG_LIMIT).replace(EDGES, '');
  return slug || 'workspace';
}

const pad = (n: number) => String(n).padStart(2, '0');

// Local date as YYYY-MM-DD.
export function localDate(t: Date): string {
  return `${t.getFullYear()}-${pad(t.getMonth() + 1)}-${pad(t.getDate())}`;
}

// Local date and minute as YYYY-MM-DD-HHMM: one session note per run of the program and workspace.
export function sessionStamp(t: Date): string {
  return `${localDate(t)}-${pad(t.getHours())}${pad(t.getMinutes())}`;
}

export function sessionFileName(stamp: string): string {
  return `${stamp}-session.md`;
}

// CSI: ESC "[", parameters of digits, ";" and "?", intermediates 0x20-0x2F, one final byte 0x40-0x7E.
const CSI = /\x1b\[[0-9;?]*[\x20-\x2f]*[\x40-\x7e]/g;
// OSC: ESC "]" up to BEL. String Terminator (ESC "\") ends it too, so such a title cannot swallow the text up
// to some later BEL.
const OSC = /\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;

export function plainText(serialized: string): string {
  return serialized.replace(OSC, '').replace(CSI, '');
}
