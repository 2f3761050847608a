// The core's screen against the page's terminal: each stream below is written into @xterm/headless directly,
// and replayed into the core's Screen (in random-sized pieces) whose snapshot is then written into a fresh
// @xterm/headless of the same size. Both terminals must end the same: every line of the scrollback and the
// screen (text, widths, colours, attributes, wraps), the cursor, the modes, the pen and the title.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { Terminal } = require('@xterm/headless');

const REPLAY = process.env.KORVEL_SCREEN_REPLAY;
const SCROLLBACK = 5000;
const ESC = '\x1b';
const CSI = '\x1b[';

function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Splits bytes at random places, often inside escape sequences and UTF-8 characters.
function pieces(bytes, random) {
  const out = [];
  let i = 0;
  while (i < bytes.length) {
    const n = random() < 0.3 ? 1 + Math.floor(random() * 4) : 1 + Math.floor(random() * 700);
    out.push(bytes.subarray(i, i + n));
    i += n;
  }
  return out;
}

function replay(cols, rows, ops, seed) {
  const random = rng(seed);
  const jobOps = [];
  for (const op of ops) {
    if (op.resize) jobOps.push({ resize: op.resize });
    else for (const piece of pieces(Buffer.from(op, 'utf8'), random)) jobOps.push({ data: Buffer.from(piece).toString('base64') });
  }
  const run = spawnSync(REPLAY, { input: JSON.stringify({ cols, rows, scrollback: SCROLLBACK, ops: jobOps }), maxBuffer: 1 << 28 });
  assert.equal(run.status, 0, `replay failed: ${run.stderr}`);
  return run.stdout;
}

function terminal(cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: SCROLLBACK, allowProposedApi: true });
  term.title = '';
  term.onTitleChange((title) => {
    term.title = title;
  });
  return term;
}

const write = (term, data) => new Promise((resolve) => term.write(data, resolve));

function color(mode, value) {
  return mode === 0 ? 'd' : `${mode >>> 24}:${value}`;
}

function describeLine(line, cols) {
  if (!line) return null;
  const cells = [];
  let last = '';
  for (let x = 0; x < Math.max(cols, line.length); x++) {
    const c = line.getCell(x);
    if (!c) break;
    const attrs = [
      c.isBold() && 'b', c.isDim() && 'd', c.isItalic() && 'i', c.isUnderline() && 'u', c.isBlink() && 'k',
      c.isInverse() && 'r', c.isInvisible() && 'h', c.isStrikethrough() && 's', c.isOverline() && 'o',
    ].filter(Boolean).join('');
    const style = `${color(c.getFgColorMode(), c.getFgColor())}/${color(c.getBgColorMode(), c.getBgColor())}/${attrs}`;
    cells.push(`${style === last ? '' : `[${style}]`}${c.getWidth() === 0 ? '' : c.getChars() || '·'}${c.getWidth() === 2 ? '²' : ''}`);
    last = style;
  }
  return `${line.isWrapped ? '↩' : ''}${cells.join('').replace(/(\[d\/d\/\])?·+$/, '')}`;
}

function describeBuffer(buffer, cols) {
  const lines = [];
  for (let y = 0; y < buffer.length; y++) lines.push(describeLine(buffer.getLine(y), cols));
  return { type: buffer.type, baseY: buffer.baseY, cursor: [buffer.cursorX, buffer.cursorY], lines };
}

function describe(term) {
  const core = term._core;
  const pen = core._inputHandler._curAttrData;
  return {
    size: [term.cols, term.rows],
    active: term.buffer.active.type,
    normal: describeBuffer(term.buffer.normal, term.cols),
    alternate: term.buffer.active.type === 'alternate' ? describeBuffer(term.buffer.alternate, term.cols) : null,
    modes: { ...term.modes },
    cursorHidden: core.coreService.isCursorHidden,
    cursorStyle: [core.coreService.decPrivateModes.cursorStyle, core.coreService.decPrivateModes.cursorBlink],
    mouseEncoding: core.coreMouseService.activeEncoding,
    title: term.title,
    pen: [pen.fg, pen.bg, pen.extended.underlineStyle],
    margins: [term.buffer.active._buffer?.scrollTop, term.buffer.active._buffer?.scrollBottom],
  };
}

// The output streams. A string is output; {resize: [cols, rows]} resizes both terminals there.
const numbered = (n, width = 0) =>
  Array.from({ length: n }, (_, i) => `${CSI}3${i % 8}mline ${i + 1}${CSI}0m ${'x'.repeat((i * 7) % (width || 1))}\r\n`).join('');

const CASES = [
  {
    name: 'plain text',
    cols: 40, rows: 10,
    ops: [
      'hello\r\nworld\r\n', 'a line that is longer than forty columns and wraps onto the next row\r\n', 'tab\there\r\n',
      `before NULs${'\0'.repeat(300)}after them\r\n`, 'end',
    ],
  },
  {
    name: 'SGR colours and attributes',
    cols: 60, rows: 12,
    ops: [
      `${CSI}1mbold${CSI}22m ${CSI}2mdim${CSI}0m ${CSI}3mitalic${CSI}23m ${CSI}4munder${CSI}24m ${CSI}4:3mcurly${CSI}4:0m ${CSI}21mdouble${CSI}24m\r\n`,
      `${CSI}5mblink${CSI}25m ${CSI}7minverse${CSI}27m ${CSI}8mhidden${CSI}28m ${CSI}9mstrike${CSI}29m ${CSI}53mover${CSI}55m\r\n`,
      `${CSI}31mred${CSI}42mongreen${CSI}39;49m ${CSI}91;104mbright${CSI}m ${CSI}38;5;208morange${CSI}48;5;17mnavy${CSI}0m\r\n`,
      `${CSI}38;2;10;200;30mtrue${CSI}48;2;1;2;3mcolour${CSI}m ${CSI}38:2::255:0:128mcolons${CSI}m ${CSI}38;5;1mp256-1${CSI}m\r\n`,
      `${CSI}1;2;3;4;7;31;44mall${CSI}22mnot-bold-or-dim${CSI}0m\r\n`,
      `${CSI}44mblue background to the end${CSI}K${CSI}0m\r\n`,
      `ab${CSI}41m${CSI}5Xcd${CSI}0m\r\n`,
      `${CSI}1;35mpen left on`,
    ],
  },
  {
    name: 'wide and combining characters',
    cols: 20, rows: 8,
    ops: [
      '漢字かなカナ한국어\r\n',
      'e\u0301 a\u0308 n\u0303 z\u0335\u0336\r\n',
      'wide at the edge:\u4e2d\u6587\u5b57\r\n',
      '1234567890123456789\u4e2d\r\n',
      'emoji \u2705 \u{1F680} \u2728 ok\r\n',
      `${CSI}32m\u4e2d\u6587${CSI}m|\u2764\ufe0f|\r\n`,
    ],
  },
  {
    name: 'alternate screen entered and left',
    cols: 30, rows: 8,
    ops: [
      numbered(20),
      'prompt$ ',
      `${CSI}?1049h${CSI}H${CSI}2Jfull screen app\r\n${CSI}44mstatus${CSI}K${CSI}m`,
      `${CSI}?1049l`,
      'after\r\n',
    ],
  },
  {
    name: 'alternate screen still shown',
    cols: 30, rows: 8,
    ops: [
      numbered(15),
      'typed here',
      `${CSI}?1049h${CSI}?1h${ESC}=${CSI}H${CSI}2J${CSI}1;1Htop${CSI}8;20Hbottom right${CSI}4;5H${CSI}7minverse${CSI}m`,
    ],
  },
  {
    name: 'scroll regions',
    cols: 30, rows: 10,
    ops: [
      numbered(12),
      `${CSI}3;7r${CSI}3;1H`,
      'in region 1\r\nin region 2\r\nin region 3\r\nin region 4\r\nin region 5\r\nin region 6\r\nin region 7\r\n',
      `${CSI}3;1H${ESC}M${ESC}Mreverse`,
      `${CSI}1;5r${CSI}5;1H\r\ntop region a\r\ntop region b\r\n`,
      `${CSI}2S${CSI}1;1H${CSI}M`,
      `${CSI}r${CSI}10;1Hafter reset`,
    ],
  },
  {
    name: 'a resize midway',
    cols: 40, rows: 10,
    ops: [
      numbered(30, 90),
      'a long line '.repeat(12) + '\r\n',
      '\u4e2d\u6587'.repeat(25) + '\r\n',
      'prompt$ ',
      { resize: [25, 10] },
      'narrower\r\n',
      { resize: [70, 14] },
      'wider and taller\r\n',
      { resize: [70, 6] },
      'shorter\r\n',
      { resize: [33, 9] },
      'x'.repeat(50),
    ],
  },
  {
    name: '10,000 lines',
    cols: 80, rows: 24,
    ops: [numbered(10_000, 120), 'last'],
  },
  {
    name: 'modes, title and character sets',
    cols: 40, rows: 8,
    ops: [
      `${ESC}]0;first title\x07${ESC}]2;the title${ESC}\\`,
      `${CSI}?1h${ESC}=${CSI}?2004h${CSI}?1002h${CSI}?1006h${CSI}?1004h${CSI}?25l${CSI}5 q${CSI}4h`,
      `x${CSI}1Gins`,
      `${ESC}(0lqqk${ESC}(B mixed ${ESC}(0x`,
    ],
  },
  {
    name: 'escapes the library would read as the start of another sequence',
    cols: 30, rows: 4,
    ops: [`${ESC}([b first`, `\r\nA${ESC}([5b then${ESC}(]x`, `${ESC}(`, `[3b end`],
  },
  {
    name: 'a repeat before any character, its start in an earlier read',
    cols: 30, rows: 4,
    ops: [`\n${CSI}`, 'b after'],
  },
  {
    name: 'sequences that reach the library by a parse of its own (after an escape with high bytes)',
    cols: 30, rows: 4,
    ops: [`a${ESC}\xab\x94[${':'.repeat(20)}@b`, `\r\nnext${ESC}\xab[${'1;'.repeat(20)}m after`],
  },
  {
    name: 'wrap pending at the end',
    cols: 20, rows: 5,
    ops: ['first\r\n', `${CSI}33m${'y'.repeat(20)}`],
  },
  {
    name: 'erasing and inserting',
    cols: 30, rows: 8,
    ops: [
      numbered(6),
      `${CSI}2;3H${CSI}K${CSI}3;5H${CSI}1K${CSI}4;2H${CSI}3P${CSI}5;2H${CSI}4@${CSI}6;1H${CSI}2L${CSI}1;1H${CSI}J`,
      `${CSI}8;1H${CSI}45m${CSI}2Kcoloured row${CSI}m`,
      `${CSI}3J`,
    ],
  },
  {
    name: 'a resize while a full-screen program runs',
    cols: 40, rows: 10,
    ops: [
      numbered(25, 60),
      `${CSI}?1049h${CSI}H${CSI}2J${CSI}3;20rheader${CSI}10;1Hfooter${CSI}5;1Hbody`,
      { resize: [30, 12] },
      `${CSI}H${CSI}2Jredrawn at 30x12${CSI}12;1Hfooter`,
    ],
  },
  {
    name: 'saved cursor, origin mode and a full reset',
    cols: 30, rows: 8,
    ops: [
      `before reset${ESC}c`,
      numbered(10),
      `${CSI}31m${ESC}7${CSI}0m${CSI}2;2Hmoved${ESC}8restored`,
      `${CSI}2;6r${CSI}?6h${CSI}3;4Hin origin`,
    ],
  },
];

for (const { name, cols, rows, ops } of CASES) {
  test(name, async () => {
    const direct = terminal(cols, rows);
    for (const op of ops) {
      if (op.resize) direct.resize(...op.resize);
      else await write(direct, op);
    }
    const [finalCols, finalRows] = [direct.cols, direct.rows];
    for (const seed of [1, 2]) {
      const snapshot = replay(cols, rows, ops, seed);
      const restored = terminal(finalCols, finalRows);
      await write(restored, new Uint8Array(snapshot));
      assert.deepEqual(describe(restored), describe(direct), `seed ${seed}`);
      restored.dispose();
    }
    direct.dispose();
  });
}
