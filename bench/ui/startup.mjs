// The page's start in headless Chromium against `korvel serve`: navigation to first contentful paint, each
// load with the browser's cache off (as a first visit), beside a page of one line of text from the same
// server in the same run (the browser's own floor). Also when the terminal views' script has arrived (the
// launcher shows 450 ms after the first paint; a pane opened from it should not wait), and the size of the
// first script.
//
//   node bench/ui/startup.mjs [--loads 15]
//   KORVEL_BINARY / KORVEL_BUILD_DIR choose the program; KORVEL_E2E_UI_DIST a built UI folder instead of its own
import { gzipSync } from 'node:zlib';

import { startKorvel } from '../../ui/e2e/harness.mjs';

const BLANK = '<!doctype html><html><head><meta charset="utf-8"><title>blank</title></head><body><p>Korvel</p></body></html>';

function stats(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return { median: at(0.5), p95: at(0.95), min: s[0], max: s[s.length - 1] };
}

async function load(context, url, { blank }) {
  const page = await context.newPage();
  try {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    if (blank) await page.route(url, (route) => route.fulfill({ contentType: 'text/html', body: BLANK }));
    await page.goto(url);
    const fcp = await (await page.waitForFunction(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime)).jsonValue();
    if (blank) return { fcp };
    // Before the split the terminal views were in the first script: then there is no later script to wait for.
    const views = await page
      .waitForFunction(() => performance.getEntriesByType('resource').find((e) => /\/assets\/views-[^/]*\.js$/.test(e.name))?.responseEnd, null, { timeout: 5000 })
      .then((h) => h.jsonValue(), () => null);
    return { fcp, views };
  } finally {
    await page.close();
  }
}

// One row for the terminal bench's table: { measure, value, baseline, ratio, goal }.
export async function benchPageLoad({ loads = 15, progress = () => undefined } = {}) {
  progress(`page load to first contentful paint (${loads} loads each)`);
  const ctx = await startKorvel({ viewport: { width: 1440, height: 900 } });
  try {
    const { context, page } = ctx;
    await page.getByRole('textbox', { name: 'Workspace folder' }).waitFor();
    const entry = await page.evaluate(async () => {
      const src = document.querySelector('script[type="module"][src]').src;
      return { name: new URL(src).pathname, text: await (await fetch(src)).text() };
    });
    const raw = Buffer.byteLength(entry.text);
    const gzip = gzipSync(entry.text).length;
    const blankUrl = new URL('/bench-blank-page', ctx.origin).href;
    const korvel = [];
    const blank = [];
    const views = [];
    // Taking turns, so that both see the same load on the machine.
    for (let i = 0; i < loads; i++) {
      blank.push((await load(context, blankUrl, { blank: true })).fcp);
      const k = await load(context, ctx.url, { blank: false });
      korvel.push(k.fcp);
      if (k.views !== null) views.push(k.views);
    }
    const k = stats(korvel);
    const b = stats(blank);
    const v = views.length ? stats(views) : null;
    const kb = (n) => `${(n / 1000).toFixed(1)} kB`;
    return {
      measure: 'page load to first contentful paint (serve mode, cache off)',
      value: `median ${k.median.toFixed(0)} ms, p95 ${k.p95.toFixed(0)} ms; first script ${entry.name} ${kb(raw)} (gzip ${kb(gzip)}); terminal views arrived ${
        v ? `median ${v.median.toFixed(0)} ms, p95 ${v.p95.toFixed(0)} ms` : 'with the first script'
      }`,
      baseline: `a one-line page from the same server: median ${b.median.toFixed(0)} ms`,
      ratio: (k.median / b.median).toFixed(2),
      goal: 'first paint without waiting for the terminal views',
    };
  } finally {
    await ctx.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const argv = process.argv.slice(2);
  const i = argv.indexOf('--loads');
  const loads = i >= 0 ? Number(argv[i + 1]) : 15;
  benchPageLoad({ loads, progress: (text) => process.stderr.write(`.. ${text}\n`) })
    .then((r) => console.log(`${r.measure}: ${r.value} | baseline ${r.baseline} | ratio ${r.ratio} | goal ${r.goal}`))
    .catch((error) => {
      console.error(`bench failed: ${error.stack || error}`);
      process.exitCode = 1;
    });
}
