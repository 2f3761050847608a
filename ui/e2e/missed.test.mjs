// A page that stops taking output (its thread busy for a few seconds while a pane floods) is skipped by the
// core; once it catches up, the pane says that output was skipped instead of showing a silent gap, and it is
// live again.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, shot, startKorvel, typeLine, waitForScreen } from './harness.mjs';

let ctx;
before(async () => {
  ctx = await startKorvel();
});
after(() => finish(ctx));

it('a pane tells when the core skipped output for a page that had stopped taking it', async () => {
  const { page } = ctx;
  const [id] = await openFromLauncher(page, { tiles: ['Shell'] });
  await waitForScreen(page, id, PROMPT);
  // The flood ends while the page is still held, after the core has begun to skip it (3 s): what follows the
  // notice is then only what is typed afterwards, and the notice stays on screen.
  const stop = join(ctx.home, 'stop-flood');
  await typeLine(page, id, `clear; while [ ! -e ${stop} ]; do seq 1 5000; done`);
  await page.waitForTimeout(300);
  const stopped = new Promise((resolve) => setTimeout(() => resolve(writeFileSync(stop, '')), 5000));
  await page.evaluate(() => {
    const end = Date.now() + 6000;
    while (Date.now() < end);
  });
  await stopped;
  await waitForScreen(page, id, /\[some output was skipped while this page was not keeping up\]/, { timeout: 60_000 });
  await typeLine(page, id, 'echo AFTER_$((1+1))');
  await waitForScreen(page, id, /^AFTER_2$/m, { timeout: 30_000 });
  await shot(page, 'output-missed');
});
