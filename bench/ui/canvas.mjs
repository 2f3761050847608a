// Canvas benchmark, one run, the baseline measured in the same run:
//   24 shell cards on a canvas, 4 of them streaming output, while the view pans and zooms for 5 seconds;
//   against the same gesture on an empty canvas (the 24 cards keep streaming on their hidden canvas meanwhile,
//   so the difference is what drawing the cards costs). Figures: the intervals between the page's animation
//   frames (median, 95th percentile, worst) and how many took longer than 1.5 frames.
//
//   node bench/ui/canvas.mjs [--seconds N] [--cards N] [--streaming N]   (KORVEL_BINARY, KORVEL_E2E_UI_DIST)
import { finish, sleep, startKorvel, waitFor, waitForScreen, PROMPT } from '../../ui/e2e/harness.mjs';

const opt = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SECONDS = opt('seconds', 5);
const CARDS = opt('cards', 24);
const STREAMING = opt('streaming', 4);
// pan, zoom, both in turn (the default), or none (the frames of the page left alone)
const i0 = process.argv.indexOf('--gesture');
const GESTURE = i0 > 0 ? process.argv[i0 + 1] : 'both';
const FRAME_MS = 1000 / 60;
// An agent at work: bursts of coloured lines, a few dozen a second.
const STREAM = `while :; do for i in $(seq 1 12); do printf '\\033[32m%05d\\033[0m agent output: edited src/module_%d.ts, ran the tests, all green\\n' $RANDOM $i; done; sleep 0.05; done`;

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { n: values.length, median: at(0.5), p95: at(0.95), max: sorted.at(-1) ?? 0, slow: values.filter((v) => v > FRAME_MS * 1.5).length };
}

// Pans in a circle and zooms in and out around the pointer for `seconds`, one input event per frame, as a
// trackpad would send them; answers the intervals between animation frames meanwhile.
async function gesture(page, seconds) {
  return page.evaluate(async ([ms, kind]) => {
    const surface = document.querySelector('.canvas-workspace.visible .canvas-surface');
    const box = surface.getBoundingClientRect();
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    const fire = (type, x, y, extra = {}) =>
      surface.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 7, button: 0, buttons: 1, clientX: x, clientY: y, ...extra }));
    const intervals = [];
    let last = performance.now();
    const start = last;
    let frame = 0;
    let x = cx;
    let y = cy;
    fire('pointerdown', x, y);
    await new Promise((done) => {
      const step = (now) => {
        intervals.push(now - last);
        last = now;
        frame += 1;
        const t = (now - start) / 1000;
        if (kind === 'pan' || (kind === 'both' && frame % 40 < 20)) {
          // a circle of 180 px, one turn in two seconds
          x = cx + Math.cos(t * Math.PI) * 180;
          y = cy + Math.sin(t * Math.PI) * 180;
          fire('pointermove', x, y);
        } else if (kind !== 'none') {
          surface.dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, clientX: x, clientY: y, deltaY: frame % 80 < 60 ? -40 : 40 }));
        }
        if (now - start < ms) requestAnimationFrame(step);
        else done();
      };
      requestAnimationFrame(step);
    });
    fire('pointerup', x, y, { buttons: 0 });
    return intervals.slice(1);
  }, [seconds * 1000, GESTURE]);
}

const ctx = await startKorvel({ viewport: { width: 1440, height: 900 } });
const { page } = ctx;
try {
  // The empty canvas: one shell, closed again.
  await page.getByRole('radio', { name: /Canvas/ }).click();
  await page.getByTitle(/^Shell: /).click();
  await page.getByRole('button', { name: 'Open 1', exact: true }).click();
  await page.getByRole('button', { name: 'Close agent' }).click();
  await page.getByText('An empty canvas.').waitFor();

  // The busy canvas.
  await page.getByTitle('New canvas').click();
  await page.getByTitle(/^Shell: /).click();
  const more = page.getByRole('button', { name: 'More Shell' });
  for (let i = 1; i < CARDS; i++) await more.click();
  await page.getByRole('button', { name: `Open ${CARDS}`, exact: true }).click();
  const ids = await waitFor(async () => {
    const found = await page.$$eval('.canvas-workspace.visible [data-card-kind="terminal"]', (els) => els.map((el) => el.dataset.cardId));
    return found.length === CARDS && found;
  }, { timeout: 30_000, what: `${CARDS} cards` });
  // Cards in view at 100 % are the ones that stream.
  const inView = await page.$$eval('.canvas-workspace.visible [data-card-kind="terminal"]', (els) => {
    const s = document.querySelector('.canvas-workspace.visible .canvas-surface').getBoundingClientRect();
    return els
      .filter((el) => {
        const b = el.getBoundingClientRect();
        return b.left >= s.left && b.top >= s.top && b.left + 100 <= s.right && b.top + 100 <= s.bottom;
      })
      .map((el) => el.dataset.cardId);
  });
  const streaming = inView.slice(0, STREAMING);
  if (streaming.length < STREAMING) throw new Error(`only ${inView.length} cards in view`);
  for (const id of streaming) await waitForScreen(page, id, PROMPT, { timeout: 30_000 });
  for (const id of streaming) {
    await page.locator(`[data-terminal-id="${id}"] .xterm-screen`).click();
    await page.keyboard.type(STREAM);
    await page.keyboard.press('Enter');
  }
  if (STREAMING > 0) await waitForScreen(page, streaming[0], /agent output/, { timeout: 10_000 });
  await sleep(1000);

  const busy = stats(await gesture(page, SECONDS));
  // Back to the empty canvas for the baseline: the first canvas in the sidebar.
  console.log(`cards: median ${busy.median.toFixed(1)} ms, worst ${busy.max.toFixed(1)} ms`);
  await page.locator('.sidebar').getByText('Desktop', { exact: true }).first().click({ force: true });
  await page.getByText('An empty canvas.').waitFor();
  await sleep(1000);
  const empty = stats(await gesture(page, SECONDS));

  const row = (name, s) =>
    `${name.padEnd(34)} ${s.median.toFixed(1).padStart(6)} ${s.p95.toFixed(1).padStart(6)} ${s.max.toFixed(1).padStart(7)} ${String(s.slow).padStart(6)} / ${s.n}`;
  console.log(`\nCanvas ${GESTURE === 'both' ? 'pan and zoom' : GESTURE}, ${SECONDS} s, frame intervals in ms (one frame = ${FRAME_MS.toFixed(1)} ms)`);
  console.log(`${''.padEnd(34)} median    p95   worst   >1.5 frames`);
  console.log(row(`${CARDS} cards, ${STREAMING} streaming`, busy));
  console.log(row('empty canvas (same run)', empty));
  console.log(`goal: 60 fps with the cards (median ≤ ${FRAME_MS.toFixed(1)} ms): ${busy.median <= FRAME_MS + 0.5 ? 'met' : 'missed'}`);
} finally {
  await finish(ctx).catch((error) => console.error(String(error)));
}
