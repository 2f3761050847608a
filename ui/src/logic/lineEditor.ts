// Follows the line the user is typing into a pane from the keystrokes alone, well enough to know when a
// command was entered. It cannot see the shell's own editing (history, completion), and need not.

export interface LineEvent {
  // The trimmed line entered with Enter, when it was not blank.
  entered?: string;
  // Ctrl+C: whatever was running or typed is abandoned.
  interrupted?: boolean;
}

export class LineEditor {
  private line = '';

  get current(): string {
    return this.line;
  }

  // Feeds one keystroke chunk; returns what happened at its end (the last Enter or Ctrl+C wins).
  feed(data: string): LineEvent {
    let event: LineEvent = {};
    // Escape sequences (arrows, function keys) arrive whole; only their ESC is seen as "clear the line".
    for (let i = 0; i < data.length; i++) {
      const ch = data[i];
      const code = data.charCodeAt(i);
      if (ch === '\r' || ch === '\n') {
        const entered = this.line.trim();
        this.line = '';
        if (entered) event = { entered };
      } else if (code === 3) {
        this.line = '';
        event = { interrupted: true };
      } else if (code === 127 || code === 8) {
        this.line = this.line.slice(0, -1);
      } else if (code === 27) {
        // Bracketed paste markers wrap pasted text; they are not the user pressing Escape.
        const marker = data.startsWith('\x1b[200~', i) || data.startsWith('\x1b[201~', i);
        if (marker) {
          i += 5;
          continue;
        }
        this.line = '';
        // Skip the rest of a CSI/SS3 sequence so "ESC [ A" does not type "[A".
        if (data[i + 1] === '[' || data[i + 1] === 'O') {
          i += 2;
          while (i < data.length && !(data.charCodeAt(i) >= 0x40 && data.charCodeAt(i) <= 0x7e)) i++;
        }
      } else if (code >= 32) {
        this.line += ch;
      }
    }
    return event;
  }

  reset(): void {
    this.line = '';
  }
}
