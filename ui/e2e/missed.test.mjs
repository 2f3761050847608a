// A page that stops taking output (its thread busy for a few seconds while a pane floods) is skipped by the
// core; once it catches up, the pane says that output was skipped instead of showing a silent gap, and it is
// live again.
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
  await typeLine(page, id, 'clear; seq 1 3000000');
  await page.waitForTimeout(300);
  await page.evaluate(() => {
    const end = Date.now() + 5000;
    while (Date.now() < end);
  });
  await waitForScreen(page, id, /\[some output was skipped while this page was not keeping up\]/, { timeout: 60_000 });
  await typeLine(page, id, 'echo AFTER_$((1+1))');
  await waitForScreen(page, id, /^AFTER_2$/m, { timeout: 30_000 });
  await shot(page, 'output-missed');
});
