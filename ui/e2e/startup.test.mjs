// The terminal views come in a script of their own after the first screen is painted. A workspace opened
// before that script arrives holds its place and fills in when it lands; one whose script failed says so,
// and "Try again" brings the panes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, paneIds, shot, startKorvel, typeLine, waitFor, waitForScreen } from './harness.mjs';

describe('start-up', () => {
  let ctx;
  let page;
  // What the route does with the terminal views' script: hold it until released, fail it, or let it through.
  let mode = 'pass';
  let release = () => undefined;

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1280, height: 800 } });
    page = ctx.page;
    await page.route(/\/assets\/views-[^/]*\.js$/, async (route) => {
      if (mode === 'fail') return route.abort('connectionrefused');
      if (mode === 'hold') await new Promise((resolve) => (release = resolve));
      return route.fallback();
    });
  });
  after(() => finish(ctx));

  const openShell = async () => {
    await page.getByTitle(/^Shell: /).click();
    await page.getByRole('button', { name: 'Open 1', exact: true }).click();
  };

  it('shows the launcher without the terminal views, and a pane opened before they arrive once they do', async () => {
    mode = 'hold';
    await page.reload();
    await page.getByRole('textbox', { name: 'Workspace folder' }).waitFor();
    // xterm.js stays out of the first script (its helper textarea's class name is in its core).
    const entry = await page.evaluate(async () => (await fetch(document.querySelector('script[type="module"][src]').src)).text());
    assert.ok(entry.length > 0 && !entry.includes('xterm-helper-textarea'), 'xterm.js is in the first script');
    await openShell();
    const pending = page.getByRole('status', { name: 'Loading the terminals' });
    await pending.waitFor();
    await page.getByText('Loading the terminals…').waitFor({ state: 'visible' });
    assert.deepEqual(await paneIds(page), []);
    // Laid out where the panes will be: the whole area under the toolbar, not a collapsed box.
    const box = await pending.boundingBox();
    assert.ok(box.width > 800 && box.height > 500, `placeholder ${JSON.stringify(box)}`);
    await page.waitForTimeout(1000); // past the moment the word fades in
    await shot(page, 'startup-views-pending');
    mode = 'pass';
    release();
    const [id] = await waitFor(async () => {
      const ids = await paneIds(page);
      return ids.length === 1 && ids;
    }, { what: 'the pane' });
    await waitForScreen(page, id, PROMPT);
    await typeLine(page, id, 'echo held-$((6*7))');
    await waitForScreen(page, id, 'held-42');
    assert.equal(await pending.count(), 0);
  });

  it('says when the terminal views could not be loaded, and brings the panes on "Try again"', async () => {
    mode = 'fail';
    await page.reload();
    // The workspace of the first case is offered back; starting afresh opens the launcher.
    await page.getByRole('button', { name: 'Start Fresh' }).click();
    await page.getByRole('textbox', { name: 'Workspace folder' }).waitFor();
    await openShell();
    const alert = page.getByRole('alert').filter({ hasText: 'The terminal views could not be loaded' });
    await alert.waitFor();
    await shot(page, 'startup-views-failed');
    mode = 'pass';
    await alert.getByRole('button', { name: 'Try again' }).click();
    const [id] = await waitFor(async () => {
      const ids = await paneIds(page);
      return ids.length === 1 && ids;
    }, { what: 'the pane after trying again' });
    await waitForScreen(page, id, PROMPT);
  });
});
