// A real emulator (xterm.js without a DOM) saves a screen with the same serializer the panes use, a new
// one writes it back and then what follows a restored screen.
import { SerializeAddon } from '@xterm/addon-serialize';
import { Terminal } from '@xterm/headless';
import { describe, expect, it } from 'vitest';

import { afterRestoredScreen } from './restoredScreen';

const COLS = 40;
const ROWS = 12;

function write(term: Terminal, data: string): Promise<void> {
  return new Promise((resolve) => term.write(data, resolve));
}

function newTerminal(): Terminal {
  return new Terminal({ cols: COLS, rows: ROWS, scrollback: 5000, allowProposedApi: true });
}

function lines(term: Terminal): string[] {
  const buffer = term.buffer.active;
  const out: string[] = [];
  for (let i = 0; i < buffer.length; i++) out.push(buffer.getLine(i)?.translateToString(true) ?? '');
  return out;
}

function cursorLine(term: Terminal): number {
  return term.buffer.active.baseY + term.buffer.active.cursorY;
}

// The shell's session before the reload: `seq 1 100`, then a program's screen of the given kind.
const programs: [string, string][] = [
  ['a shell prompt with bracketed paste on', '$ \x1b[?2004h'],
  [
    'vi: alternate screen, SGR mouse, bracketed paste, keypad, scroll margins, hidden cursor, reverse video',
    '$ vi x.txt\r\n\x1b[?1049h\x1b[22;0;0t\x1b[?1h\x1b=\x1b[?2004h\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[H\x1b[2J' +
      `inside vi\r\n${'~\r\n'.repeat(ROWS - 3)}\x1b[1;${ROWS - 1}r\x1b[${ROWS};1H\x1b[7m"x.txt" 1L\x1b[?25l\x1b[3 q`,
  ],
  ['less: alternate screen, application keypad and cursor keys', '$ less log\r\n\x1b[?1049h\x1b[?1h\x1b=\x1b[H\x1b[2Jline of log\r\n\x1b[7m(END)'],
  ['top: alternate screen, any-motion mouse, line drawing', '$ top\r\n\x1b[?1049h\x1b[?1003h\x1b[H\x1b[2J\x1b(0lqqk\x1b(B top'],
];

describe('a restored screen', () => {
  it.each(programs)('leaves the widget as a fresh shell expects after %s', async (_name, program) => {
    const before = newTerminal();
    const serializer = new SerializeAddon();
    before.loadAddon(serializer);
    await write(before, `${Array.from({ length: 100 }, (_, i) => i + 1).join('\r\n')}\r\n${program}`);
    const saved = serializer.serialize({ scrollback: 1000 });

    const after = newTerminal();
    await write(after, saved);
    const onAlternate = after.buffer.active.type === 'alternate';
    expect(onAlternate).toBe(before.buffer.active.type === 'alternate');
    await write(after, afterRestoredScreen(onAlternate));
    await write(after, '$ echo typed');

    expect(after.buffer.active.type).toBe('normal');
    expect(after.modes.mouseTrackingMode).toBe('none');
    expect(after.modes.bracketedPasteMode).toBe(false);
    expect(after.modes.applicationCursorKeysMode).toBe(false);
    expect(after.modes.applicationKeypadMode).toBe(false);
    expect(after.modes.originMode).toBe(false);
    expect(after.modes.wraparoundMode).toBe(true);

    // The normal screen and its scrollback come back in order, then the line, then the new shell below it.
    const text = lines(after);
    const marker = text.indexOf('── restored session ──');
    expect(marker).toBeGreaterThan(0);
    expect(text.indexOf('1')).toBeGreaterThanOrEqual(0);
    expect(text.indexOf('100')).toBeLessThan(marker);
    expect(text.indexOf('1')).toBeLessThan(text.indexOf('100'));
    expect(text[marker + 1]).toBe('$ echo typed');
    expect(cursorLine(after)).toBe(marker + 1);
    expect(text.filter((line) => line === '~')).toEqual([]);

    // Output after the line scrolls the whole screen and draws in default attributes and characters.
    await write(after, `\r\n${'more\r\n'.repeat(ROWS)}q`);
    const cell = after.buffer.active.getLine(cursorLine(after))?.getCell(0);
    expect(cell?.getChars()).toBe('q');
    expect(cell?.isInverse()).toBe(0);
    expect(lines(after).at(-2)).toBe('more');
  });

  it('keeps the cursor where the saved screen ended when no program held the alternate screen', async () => {
    const term = newTerminal();
    // A program once saved the cursor at the top; leaving an alternate screen that is not there would
    // restore it and draw the line over the first rows.
    await write(term, '\x1b7first\r\nsecond\r\n$ ');
    await write(term, afterRestoredScreen(false));
    const text = lines(term);
    expect(text.slice(0, 4)).toEqual(['first', 'second', '$ ', '── restored session ──']);
  });
});
