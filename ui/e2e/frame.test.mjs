// The pane frame in a grid workspace: rows, maximize, rename, reordering, the paste shortcut and the menu.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  PROMPT, finish, focusPane, openFromLauncher, pane, paneButton, paneIds, startKorvel, typedInto, typeLine, visiblePaneIds, waitFor, waitForScreen,
} from './harness.mjs';

describe('pane frame', () => {
  let ctx;
  let page;
  let ids = [];

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    await ctx.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    mkdirSync(join(ctx.desktop, 'frame-e2e'));
  });
  after(() => finish(ctx));

  it('puts the fifth pane on a second row', async () => {
    const [first] = await openFromLauncher(page, { folder: 'frame-e2e', panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, first, PROMPT);
    for (let i = 0; i < 4; i++) await page.keyboard.press('Control+Shift+D');
    ids = await waitFor(async () => {
      const all = await paneIds(page);
      return all.length === 5 && all;
    }, { what: 'five panes' });
    for (const id of ids) await waitForScreen(page, id, PROMPT);
    const boxes = await Promise.all(ids.map((id) => pane(page, id).boundingBox()));
    assert.equal(new Set(boxes.slice(0, 4).map((b) => Math.round(b.y))).size, 1, 'four panes on the first row');
    assert.ok(boxes[4].y > boxes[0].y + boxes[0].height - 1, 'the fifth starts a second row');
    assert.ok(Math.abs(boxes[4].x - boxes[0].x) < 2, 'under the first column');
  });

  it('maximizes one pane while the hidden ones keep receiving output', async () => {
    const [a, b] = ids;
    await typeLine(page, b, 'sleep 1; echo hidden-$((40+2))');
    await paneButton(page, a, 'Maximize terminal').click();
    assert.deepEqual(await visiblePaneIds(page), [a]);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await paneButton(page, a, 'Restore terminal').click();
    assert.equal((await visiblePaneIds(page)).length, 5);
    await waitForScreen(page, b, 'hidden-42');
  });

  it('renames a pane on Enter and keeps the title on Escape', async () => {
    const [a] = ids;
    await paneButton(page, a, 'Rename terminal').click();
    const field = page.locator(`[data-terminal-id="${a}"]`).locator('xpath=ancestor-or-self::*[.//input][1]').locator('input');
    await field.fill('build box');
    await field.press('Enter');
    await page.getByText('build box', { exact: true }).waitFor();
    await paneButton(page, a, 'Rename terminal').click();
    await field.fill('something else');
    await field.press('Escape');
    await page.getByText('build box', { exact: true }).waitFor();
    assert.equal(await page.getByText('something else').count(), 0);
  });

  it('swaps two panes when a header is dropped on another pane, and not when dropped on itself', async () => {
    const [a, b] = ids;
    const header = page.getByText('build box', { exact: true });
    await header.dragTo(pane(page, a));
    assert.deepEqual((await paneIds(page)).slice(0, 2), [a, b]);
    await header.dragTo(pane(page, b));
    await waitFor(async () => {
      const order = await paneIds(page);
      return order[0] === b && order[1] === a;
    }, { what: 'the two panes swapped' });
  });

  it('pastes clipboard text into the active pane with Ctrl+V, and offers Paste but not Copy in its menu', async () => {
    const c = ids[2];
    await focusPane(page, c);
    await page.evaluate(() => navigator.clipboard.writeText('echo pasted-ok'));
    await page.keyboard.press('Control+V');
    await waitFor(() => typedInto(ctx, c).includes('echo pasted-ok'), { what: 'the pasted text typed' });
    assert.ok(!typedInto(ctx, c).includes('\r'), 'a paste does not press Enter');

    await pane(page, c).locator('.xterm-screen').click({ button: 'right' });
    const menu = page.getByRole('menu');
    await menu.waitFor();
    assert.ok(await menu.getByRole('menuitem', { name: 'Copy' }).isDisabled(), 'nothing is selected');
    assert.ok(await menu.getByRole('menuitem', { name: 'Paste' }).isEnabled());
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
  });
});
