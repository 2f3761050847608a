import { describe, expect, it } from 'vitest';

import { LineEditor, type LineEvent } from './lineEditor';

describe('LineEditor', () => {
  // Each case feeds its chunks in order and checks the last event and the line left over.
  it.each<[string, string[], LineEvent, string]>([
    ['Enter submits the trimmed line', ['  ls -la  ', '\r'], { entered: 'ls -la' }, ''],
    ['line feed works like Enter', ['make\n'], { entered: 'make' }, ''],
    ['blank line submits nothing', ['   ', '\r'], {}, ''],
    ['Enter alone submits nothing', ['\r'], {}, ''],
    ['DEL removes the last character', ['lss', '\x7f', '\r'], { entered: 'ls' }, ''],
    ['backspace removes the last character', ['cd x', '\b\b', '\r'], { entered: 'cd' }, ''],
    ['DEL on an empty line is harmless', ['\x7f\x7f', 'pwd\r'], { entered: 'pwd' }, ''],
    ['Ctrl+C clears the line and interrupts', ['rm -rf build', '\x03'], { interrupted: true }, ''],
    ['ESC clears the line', ['wrong', '\x1b', 'right\r'], { entered: 'right' }, ''],
    ['bracketed paste keeps the pasted text', ['git ', '\x1b[200~status\x1b[201~', '\r'], { entered: 'git status' }, ''],
    ['arrow keys clear without typing their letters', ['abc', '\x1b[A', 'x'], {}, 'x'],
    ['control characters are ignored', ['a\x01\x02b'], {}, 'ab'],
    ['unicode is kept', ['écho ✓\r'], { entered: 'écho ✓' }, ''],
    ['pasted lines: the last wins', ['one\rtwo\r'], { entered: 'two' }, ''],
    ['typing after Enter starts a new line', ['a\rb'], { entered: 'a' }, 'b'],
  ])('%s', (_, chunks, lastEvent, rest) => {
    const editor = new LineEditor();
    let event: LineEvent = {};
    for (const chunk of chunks) event = editor.feed(chunk);
    expect(event).toEqual(lastEvent);
    expect(editor.current).toBe(rest);
  });
});
