// Clipboard text as a terminal sends a paste: line breaks become carriage returns, as a key press of Enter
// would, and a program that turned bracketed paste on gets the text between its markers, so that a shell
// or an agent takes several lines as one insertion instead of running each at its line break.

export const PASTE_START = '\x1b[200~';
export const PASTE_END = '\x1b[201~';

export function pasteData(text: string, bracketed: boolean): string {
  const lines = text.replace(/\r?\n/g, '\r');
  if (!bracketed) return lines;
  // Text carrying its own end marker would end the paste early and run whatever follows it.
  const inert = lines.split(PASTE_END).join('').split(PASTE_START).join('');
  return inert ? PASTE_START + inert + PASTE_END : '';
}
