// Names and plain text for the session capture: the stamp that names this run's session note, and the text
// of a pane's serialized buffer without its escape sequences.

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
