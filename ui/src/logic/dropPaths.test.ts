import { describe, expect, it } from 'vitest';

import { MAX_DROP_BYTES, pathsAsInput, sanitiseFileName, saveDroppedFiles, type DroppedFile } from './dropPaths';

describe('sanitiseFileName', () => {
  it.each([
    ['a:b?.txt', 'a_b_.txt'],
    ['\\/:*?"<>|', '_________'],
    ['  report.pdf  ', 'report.pdf'],
    ['', 'file'],
    ['   ', 'file'],
    ['photo 1.png', 'photo 1.png'],
    ['\u0015touch PWNED\r.txt', '_touch PWNED_.txt'],
    ['a\tb\nc\u001b[31m\u007f\u009b\u2028.md', 'a_b_c_[31m___.md'],
    ['\t', 'file'],
  ])('%j -> %j', (name, expected) => {
    expect(sanitiseFileName(name)).toBe(expected);
  });
});

describe('pathsAsInput', () => {
  it.each<[string[], string]>([
    [['/tmp/a.txt'], '/tmp/a.txt '],
    [['/tmp/café 1.txt', '/tmp/日本.md'], '"/tmp/café 1.txt" /tmp/日本.md '],
    [['/tmp/my file.txt', '/tmp/b'], '"/tmp/my file.txt" /tmp/b '],
    // A control character cannot be typed literally under any quoting: such a path is left out.
    [['/tmp/tab\there'], ''],
    [['/tmp/\u0015touch PWNED\r.txt', '/tmp/ok.txt'], '/tmp/ok.txt '],
    [['/tmp/esc\u001b[2J', '/tmp/nl\n', '/tmp/del\u007f', '/tmp/c1\u0085', '/tmp/ls\u2028'], ''],
    // Names double quotes would not keep literal in a shell.
    [['/tmp/$(touch pwned).txt'], "'/tmp/$(touch pwned).txt' "],
    [['/tmp/`id` x.txt'], "'/tmp/`id` x.txt' "],
    [["/tmp/it's $HOME"], "'/tmp/it'\\''s $HOME' "],
    [['/tmp/a;touch_b', '/tmp/c&d'], "'/tmp/a;touch_b' '/tmp/c&d' "],
    [[], ''],
  ])('%j', (paths, expected) => {
    expect(pathsAsInput(paths)).toBe(expected);
  });
});

function file(name: string, text: string): DroppedFile {
  return { name, arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer };
}

describe('saveDroppedFiles', () => {
  it('saves in drop order under sanitised names, skipping failures', async () => {
    const saved: [string, string][] = [];
    const logged: string[] = [];
    // The first save answers last: the order must still be the drop order.
    const delays = [30, 0, 10];
    let call = 0;
    const text = await saveDroppedFiles(
      [file('a:b?.txt', 'hi'), file('bad', ''), file('two words.md', 'x')],
      async (bytes, filename) => {
        const delay = delays[call++];
        await new Promise((resolve) => setTimeout(resolve, delay));
        if (filename === 'bad') throw 'disk full';
        saved.push([filename, bytes]);
        return `/tmp/korvel-drops/${filename}`;
      },
      (message) => logged.push(message),
    );
    expect(saved).toEqual([
      ['a_b_.txt', 'aGk='],
      ['two words.md', 'eA=='],
    ]);
    expect(logged).toEqual(['File drop failed for "bad":']);
    expect(text).toBe('/tmp/korvel-drops/a_b_.txt "/tmp/korvel-drops/two words.md" ');
  });

  it('refuses a file over the limit before reading it, and goes on with the others', async () => {
    const logged: unknown[] = [];
    let read = false;
    const huge: DroppedFile = {
      name: 'huge.iso',
      size: MAX_DROP_BYTES + 1,
      arrayBuffer: async () => {
        read = true;
        return new ArrayBuffer(0);
      },
    };
    const text = await saveDroppedFiles([huge, file('ok.txt', 'x')], async (_b, name) => `/d/${name}`, (_m, e) =>
      logged.push(e),
    );
    expect(read).toBe(false);
    expect(text).toBe('/d/ok.txt ');
    expect(String(logged[0])).toContain(`File is too large to drop: ${MAX_DROP_BYTES + 1} bytes`);
  });

  it('inserts nothing when every save fails', async () => {
    const text = await saveDroppedFiles([file('x', '1')], async () => Promise.reject(new Error('no')), () => {});
    expect(text).toBe('');
  });
});
