// Preview editor benchmark, one run, the baseline measured in the same run and page:
//   open      a 200,000-character TypeScript file, from the click on its row until its first screen is drawn
//             coloured (the read through the core included)
//   keys      keys typed into the middle of that file (a letter, then Backspace, so that it stays within the
//             colouring limit), keydown to the next frame drawn after it, against the same keys typed into a
//             plain uncoloured text area of the same size, font and text
//
//   node bench/ui/editor.mjs [--keys 200] [--chars 200000]   (KORVEL_BUILD_DIR / KORVEL_BINARY choose the program)
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { finish, openFromLauncher, startKorvel, waitFor } from '../../ui/e2e/harness.mjs';

const opt = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const KEYS = opt('keys', 200);
const CHARS = opt('chars', 199_999);
const FRAME_MS = 1000 / 60;

// Realistic TypeScript: classes, functions, strings, templates, comments, numbers, types.
function makeSource(length) {
  const blocks = [
    (i) => `/**\n * Keeps the state of widget ${i}.\n * Updated on every change.\n */\n`,
    (i) => `export class Widget${i} extends Base<Props${i}> {\n  private readonly count = ${i * 7};\n  constructor(readonly name: string, options?: Options) {\n    super(options ?? {});\n  }\n`,
    (i) => `  render(items: Item[]): string {\n    const parts = items.map((item) => \`<li data-id="\${item.id}">\${item.label}</li>\`);\n    return parts.join('\\n'); // joined\n  }\n}\n`,
    (i) => `export async function load${i}(url: string, retries = 3): Promise<Result | null> {\n  for (let attempt = 0; attempt < retries; attempt++) {\n    const response = await fetch(url, { method: "GET", headers: { accept: "application/json" } });\n    if (response.ok) return (await response.json()) as Result;\n  }\n  return null;\n}\n`,
    (i) => `const table${i}: Record<string, number> = { alpha: 0x1f, beta: 1_000, gamma: 3.5e-2, delta: ${i}n as unknown as number };\n`,
    () => `\n`,
  ];
  let out = '';
  for (let i = 0; out.length < length; i++) out += blocks[i % blocks.length](i);
  return out.slice(0, length - 1) + '\n';
}

function stats(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
}

const fmt = (ms) => `${ms.toFixed(2)} ms`;

// Installs the page's key timer: each keydown's time stamp to the end of the next frame after it (a message
// posted from requestAnimationFrame arrives once that frame is drawn).
async function installKeyTimer(page) {
  await page.evaluate(() => {
    window.__keyTimes = [];
    const channel = new MessageChannel();
    const pending = [];
    channel.port1.onmessage = () => {
      const now = performance.now();
      const start = pending.shift();
      if (start !== undefined) window.__keyTimes.push(now - start);
    };
    document.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        requestAnimationFrame(() => {
          pending.push(start);
          channel.port2.postMessage(0);
        });
      },
      true,
    );
  });
}

async function typeKeys(page, count) {
  await page.evaluate(() => (window.__keyTimes = []));
  const letters = 'constvaluemapitems'.split('');
  for (let i = 0; i < count; i++) {
    await page.keyboard.press(i % 2 === 0 ? letters[(i >> 1) % letters.length] : 'Backspace');
    // About 12 keys a second, as a quick typist; each key gets frames of its own.
    await new Promise((r) => setTimeout(r, 80));
  }
  await waitFor(() => page.evaluate((n) => window.__keyTimes.length >= n, count), { what: 'every key timed' });
  return page.evaluate(() => window.__keyTimes.slice());
}

async function main() {
  const ctx = await startKorvel({ viewport: { width: 1400, height: 900 } });
  try {
    const { page } = ctx;
    const folder = join(ctx.desktop, 'bench-editor');
    mkdirSync(folder);
    const source = makeSource(CHARS);
    writeFileSync(join(folder, 'large.ts'), source);
    await page.getByRole('button', { name: 'Open', exact: true }).waitFor();
    await openFromLauncher(page, { folder: 'bench-editor', panes: 1, tiles: ['Shell'] });
    await page.getByTitle('Open project preview', { exact: true }).click();
    const panel = page.locator('.fx-panel');
    await panel.locator('.fx-row[title="large.ts"]').waitFor();

    // Opening: click to the first frame drawn with the coloured layer in it. The poll runs before each frame
    // is drawn; a message posted from the poll that finds the layer arrives once that frame is drawn.
    const open = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const row = document.querySelector('.fx-row[title="large.ts"]');
          const start = performance.now();
          row.click();
          const poll = () => {
            const layer = document.querySelector('.fx-editor-host.active .fx-layer');
            if (layer && layer.querySelector('.tok')) {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => resolve({ total: performance.now() - start, lines: layer.children.length });
              channel.port2.postMessage(0);
            } else requestAnimationFrame(poll);
          };
          requestAnimationFrame(poll);
        }),
    );

    await installKeyTimer(page);
    const editor = panel.locator('.fx-editor-host.active textarea');
    await waitFor(() => editor.evaluate((el) => !el.disabled && el.value.length > 0), { what: 'the editor filled' });
    // The baseline: a plain text area in the same place, with the same font, padding and text. Only one of
    // the two is shown at a time, and they take turns, so that both see the same load.
    await page.evaluate((text) => {
      const area = document.createElement('textarea');
      area.id = 'bench-plain';
      area.wrap = 'off';
      area.spellcheck = false;
      Object.assign(area.style, {
        position: 'absolute', inset: '0', width: '100%', height: '100%', margin: 0, border: 0, resize: 'none',
        padding: '8px 12px', font: '12.5px/19px var(--font-mono)', whiteSpace: 'pre', tabSize: 4, display: 'none',
        background: 'var(--bg-app)', color: '#d4d4d4',
      });
      area.value = text;
      document.querySelector('.fx-editors').appendChild(area);
    }, source);
    const plain = page.locator('#bench-plain');
    const middle = source.indexOf('\n', source.length >> 1) + 1;
    const show = (which) =>
      page.evaluate((which) => {
        document.querySelector('.fx-editor-host.active').style.display = which === 'plain' ? 'none' : '';
        document.getElementById('bench-plain').style.display = which === 'plain' ? 'block' : 'none';
      }, which);
    const placeCaret = (locator) =>
      locator.evaluate((el, at) => {
        el.focus();
        el.setSelectionRange(at, at);
        el.blur();
        el.focus();
      }, middle);
    const coloured = [];
    const baseline = [];
    const ROUNDS = 4;
    for (let round = 0; round < ROUNDS; round++) {
      for (const which of ['coloured', 'plain']) {
        await show(which);
        await placeCaret(which === 'plain' ? plain : editor);
        await page.waitForTimeout(300);
        const times = await typeKeys(page, Math.round(KEYS / ROUNDS));
        (which === 'plain' ? baseline : coloured).push(...times);
      }
    }
    await show('coloured');
    const colouredText = await editor.evaluate((el) => el.value.length);

    const c = stats(coloured);
    const b = stats(baseline);
    console.log(`Preview editor, ${source.length} characters of TypeScript (${source.split('\n').length} lines), ${KEYS} keys each (letters and Backspace)`);
    console.log(`  open to first coloured screen     ${fmt(open.total)}   (${open.lines} lines drawn; goal 100 ms)`);
    console.log(`  key to frame, coloured editor     median ${fmt(c.median)}  p95 ${fmt(c.p95)}  max ${fmt(c.max)}   (goal: median within ${fmt(FRAME_MS)})`);
    console.log(`  key to frame, plain text area     median ${fmt(b.median)}  p95 ${fmt(b.p95)}  max ${fmt(b.max)}`);
    console.log(`  ratio coloured / plain            median ${(c.median / b.median).toFixed(2)}  p95 ${(c.p95 / b.p95).toFixed(2)}`);
    if (colouredText !== source.length) console.log(`  note: the editor holds ${colouredText} characters, expected ${source.length}`);
  } finally {
    await finish(ctx);
  }
}

await main();
