// A saved screen is written back into a new widget, but the program that drew it is gone: a full-screen
// program (vi, less, top) leaves the widget on the alternate screen with its mouse reporting, bracketed
// paste and cursor settings, which the new shell would draw over and the user would fight with. After the
// saved screen the widget is put back as a fresh terminal: the normal screen (with its scrollback) shown,
// every input mode off, default attributes.

const LEAVE_ALTERNATE_SCREEN = '\x1b[?1049l'; // back to the normal screen and the cursor it had there
const SOFT_RESET = '\x1b[!p'; // DECSTR: cursor shown, scroll margins, origin, charsets, attributes, DEC modes
const MODES_OFF = [
  '\x1b[?9l', // X10 mouse
  '\x1b[?1000l', // mouse clicks
  '\x1b[?1002l', // mouse drags
  '\x1b[?1003l', // all mouse motion
  '\x1b[?1005l', // UTF-8 mouse encoding
  '\x1b[?1006l', // SGR mouse encoding
  '\x1b[?1015l', // urxvt mouse encoding
  '\x1b[?1016l', // SGR pixel mouse encoding
  '\x1b[?1004l', // focus reports
  '\x1b[?2004l', // bracketed paste
  '\x1b[?1l', // application cursor keys
  '\x1b>', // numeric keypad
  '\x1b[4l', // replace, not insert
  '\x1b[?7h', // wrap at the right margin
  '\x1b[?25h', // cursor shown
  '\x1b[0 q', // the widget's own cursor shape
  '\x1b[0m', // default attributes
].join('');

export const RESTORED_LINE = '\r\n\x1b[2m── restored session ──\x1b[0m\r\n';

// What to write after a saved screen. The alternate screen is left only when the saved screen ended on it:
// leaving it also restores the cursor saved on entry, which outside it would jump to wherever a program
// last saved the cursor.
export function afterRestoredScreen(onAlternateScreen: boolean): string {
  return (onAlternateScreen ? LEAVE_ALTERNATE_SCREEN : '') + SOFT_RESET + MODES_OFF + RESTORED_LINE;
}
