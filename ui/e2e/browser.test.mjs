// The browser panel over a small site the test serves, and pop-out windows, worked in a browser as a user
// would: tabs as frames, the address field, closing rules; a pop-out as a second page of the same server that
// follows the main window's theme and active workspace.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { finish, openFromLauncher, shot, startKorvel, waitFor } from './harness.mjs';

// A click that closes its own window can find the page gone before the click has returned.
async function clickToClose(target, button) {
  await Promise.all([
    target.waitForEvent('close'),
    button.click().catch((error) => {
      if (!target.isClosed()) throw error;
    }),
  ]);
}

describe('browser panel and pop-outs', () => {
  let ctx;
  let page;
  let site;
  let siteUrl;

  const panel = () => page.locator('.bp-panel');
  const tabTitles = () => panel().locator('.bp-tab-title').allTextContents();
  const visibleFrames = () => panel().locator('iframe.bp-frame:not([hidden])');

  before(async () => {
    site = createServer((req, res) => {
      const name = req.url.replace(/^\//, '') || 'home';
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end(`<!doctype html><title>${name}</title><body style="font:20px sans-serif"><h1>Page ${name}</h1></body>`);
    });
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
    siteUrl = `127.0.0.1:${site.address().port}`;

    ctx = await startKorvel({ viewport: { width: 1400, height: 860 } });
    page = ctx.page;
    for (const [folder, file] of [['site-a', 'alpha.txt'], ['site-b', 'beta.txt']]) {
      mkdirSync(join(ctx.desktop, folder));
      writeFileSync(join(ctx.desktop, folder, file), `${file}\n`);
    }
    await page.getByRole('button', { name: 'Open', exact: true }).waitFor();
    await openFromLauncher(page, { folder: 'site-a', panes: 1, tiles: ['Shell'] });
  });
  after(async () => {
    site?.close();
    await finish(ctx);
  });

  it('browses in tabs of frames, one shown at a time, and closes with its last tab', async () => {
    await page.getByTitle('Open browser panel', { exact: true }).click();
    await panel().waitFor();
    assert.deepEqual(await tabTitles(), ['Tab 1']);
    const address = panel().getByLabel('Browser address');
    assert.equal(await address.inputValue(), 'localhost:3000');

    await address.fill(`${siteUrl}/one`);
    await address.press('Enter');
    await visibleFrames().first().contentFrame().getByText('Page one').waitFor();
    assert.deepEqual(await tabTitles(), ['127.0.0.1']);
    assert.equal(await address.inputValue(), `${siteUrl}/one`);

    await panel().getByRole('button', { name: 'New browser tab' }).click();
    assert.deepEqual(await tabTitles(), ['127.0.0.1', 'Tab 2']);
    assert.equal(await address.inputValue(), 'localhost:3000', 'the new tab is selected and on the home page');
    await address.fill(`http://${siteUrl}/two`);
    await panel().getByRole('button', { name: 'Go', exact: true }).click();
    await visibleFrames().first().contentFrame().getByText('Page two').waitFor();
    assert.equal(await visibleFrames().count(), 1, 'only the selected tab shows');
    await shot(page, 'browser-panel-tabs');

    await panel().getByRole('tab').first().click();
    assert.equal(await address.inputValue(), `${siteUrl}/one`);
    await visibleFrames().first().contentFrame().getByText('Page one').waitFor();

    // Enter on a tab's close control closes it; the one before it is selected.
    await panel().getByRole('tab').nth(1).getByRole('button', { name: 'Close tab' }).press('Enter');
    assert.equal(await panel().getByRole('tab').count(), 1);
    await panel().getByRole('tab').first().getByRole('button', { name: 'Close tab' }).click();
    await panel().waitFor({ state: 'detached' });
    await page.getByTitle('Open browser panel', { exact: true }).waitFor();

    // Opened again, it starts afresh.
    await page.getByTitle('Open browser panel', { exact: true }).click();
    assert.deepEqual(await tabTitles(), ['Tab 1']);
    await panel().getByRole('button', { name: 'Close browser' }).click();
    await panel().waitFor({ state: 'detached' });
  });

  it('opens a pop-out as a page of its own that follows the theme and the active workspace', async () => {
    await page.getByTitle('Open project preview', { exact: true }).click();
    const [popout] = await Promise.all([
      ctx.context.waitForEvent('page'),
      page.locator('.fx-panel').getByRole('button', { name: 'Open in new window' }).click(),
    ]);
    await popout.waitForLoadState();
    const url = new URL(popout.url());
    assert.equal(url.searchParams.get('pane'), 'preview');
    assert.equal(url.searchParams.get('name'), 'site-a');
    assert.equal(url.searchParams.get('slug'), 'site-a');
    assert.equal(url.searchParams.get('theme'), 'midnight');
    assert.match(url.searchParams.get('cwd'), /site-a$/);
    const tree = popout.locator('.fx-panel');
    await tree.getByRole('treeitem', { name: /alpha\.txt/ }).waitFor();
    assert.equal(await popout.getByRole('button', { name: 'Open in new window' }).count(), 0, 'no pop-out from a pop-out');
    assert.equal(await popout.getByTitle('Maximize preview').count(), 0, 'always maximized');

    // Asked again: the same window, no second one.
    const pages = ctx.context.pages().length;
    await page.locator('.fx-panel').getByRole('button', { name: 'Open in new window' }).click();
    await popout.waitForTimeout(300);
    assert.equal(ctx.context.pages().length, pages);

    await page.getByRole('button', { name: 'Switch theme to Paper' }).click();
    await waitFor(() => popout.evaluate(() => document.documentElement.dataset.theme === 'paper'), { what: 'the pop-out in paper' });

    await page.getByRole('button', { name: 'New workspace', exact: true }).click();
    await openFromLauncher(page, { folder: 'site-b', panes: 1, tiles: ['Shell'] });
    await tree.getByRole('treeitem', { name: /beta\.txt/ }).waitFor();
    assert.equal(await tree.getByRole('treeitem', { name: /alpha\.txt/ }).count(), 0);
    await shot(popout, 'browser-popout-preview');

    await page.getByRole('button', { name: 'site-a', exact: true }).click();
    await tree.getByRole('treeitem', { name: /alpha\.txt/ }).waitFor();
    await page.getByRole('button', { name: 'Switch theme to Midnight' }).click();
    await waitFor(() => popout.evaluate(() => document.documentElement.dataset.theme === 'midnight'), { what: 'the pop-out in midnight' });

    // Its close control closes the window.
    await clickToClose(popout, popout.getByRole('button', { name: 'Close preview' }));
  });

  it('opens the browser in a pop-out with only the theme', async () => {
    await page.getByTitle('Open browser panel', { exact: true }).click();
    const [popout] = await Promise.all([
      ctx.context.waitForEvent('page'),
      panel().getByRole('button', { name: 'Open in new window' }).click(),
    ]);
    await popout.waitForLoadState();
    assert.deepEqual([...new URL(popout.url()).searchParams.keys()], ['pane', 'theme']);
    const address = popout.getByLabel('Browser address');
    await address.fill(`${siteUrl}/popped`);
    await address.press('Enter');
    await popout.locator('iframe.bp-frame:not([hidden])').contentFrame().getByText('Page popped').waitFor();
    await shot(popout, 'browser-popout-browser');
    await clickToClose(popout, popout.getByRole('button', { name: 'Close browser' }));
    await panel().getByRole('button', { name: 'Close browser' }).click();
  });
});
