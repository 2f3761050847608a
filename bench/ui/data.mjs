// The benches' output data, the same bytes in every run.

// Deterministic mixed text: prose, code, wide and combining characters, emoji, colour escapes, tabs, blank
// and over-long lines, so the parser sees what agents print rather than one repeated byte.
export function makeData(bytes, tag) {
  let s = 0x9e3779b9;
  const rnd = (n) => {
    s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0;
    return s % n;
  };
  const words = ['const', 'return', 'function', 'agent', 'pane', 'workspace', 'λ', 'naïve', 'café', '中文', '終端',
    '🙂', '🚀', 'e\u0301', '{', '}', '=>', 'if', '(x)', '[ok]', 'TODO:', 'src/panes/index.ts:42', '0x1f', '--yolo'];
  const colours = ['\x1b[31m', '\x1b[32m', '\x1b[1;34m', '\x1b[38;5;208m', '\x1b[38;2;120;200;255m', '\x1b[7m'];
  const pool = [];
  for (let i = 0; i < 4096; i++) {
    const kind = rnd(10);
    let line = '';
    if (kind === 0) line = '';
    else if (kind === 1) line = 'x'.repeat(150 + rnd(250)); // wraps
    else {
      const n = 2 + rnd(18);
      for (let w = 0; w < n; w++) {
        if (rnd(8) === 0) line += colours[rnd(colours.length)] + words[rnd(words.length)] + '\x1b[0m';
        else line += words[rnd(words.length)];
        line += rnd(6) === 0 ? '\t' : ' ';
      }
    }
    pool.push(Buffer.from(line + '\n'));
  }
  const parts = [Buffer.from(`KORVEL-BENCH-BEGIN ${tag}\n`)];
  let size = parts[0].length;
  for (let n = 0; size < bytes; n++) {
    const b = n % 1000 === 0 ? Buffer.from(`line ${n}\n`) : pool[rnd(pool.length)];
    parts.push(b);
    size += b.length;
  }
  parts.push(Buffer.from(`KORVEL-BENCH-END ${tag}\n`));
  return Buffer.concat(parts);
}

// What the terminal receives for the file: the pty turns each "\n" into "\r\n".
export function onTheWire(file) {
  let lf = 0;
  for (const b of file) if (b === 10) lf++;
  const out = Buffer.allocUnsafe(file.length + lf);
  let j = 0;
  for (const b of file) {
    if (b === 10) out[j++] = 13;
    out[j++] = b;
  }
  return out;
}

export function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193);
  return h >>> 0;
}
