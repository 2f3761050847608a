// The grid toolbar from the window's minimum width up: nothing overlaps or runs off, a long name is cut with
// its tooltip, and the toggles that do not fit are still reachable through the "More tools" menu.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { finish, openFromLauncher, shot, startKorvel, waitFor } from './harness.mjs';

const LONG_NAME = 'Payments platform backend with the ledger and the reconciliation jobs';
const TOGGLES = ['Browser', 'Preview', 'Git', 'Tasks', 'Skills', 'Memory', 'KVvoice', 'Sounds'];

// The toolbar's items as laid out: their boxes left to right, and the toolbar's own box.
function layout(page) {
  return page.$eval('[role="toolbar"]', (bar) => {
    const box = bar.getBoundingClientRect();
    const items = Array.from(bar.children)
      .filter((el) => !el.classList.contains('toolbar-spacer') && el.getClientRects().length > 0)
      .map((el) => {
        const r = el.getBoundingClientRect();
        return { text: el.textContent.trim() || el.getAttribute('aria-label') || el.className, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
    const name = bar.querySelector('.toolbar-name');
    return {
      bar: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
      items,
      nameCut: name.scrollWidth > name.clientWidth,
      nameWidth: name.clientWidth,
      nameTitle: name.getAttribute('title'),
      windowWidth: window.innerWidth,
    };
  });
}

describe('toolbar', () => {
  let ctx;
  let page;

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1280, height: 820 } });
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'payments'));
    await page.getByRole('textbox', { name: 'Workspace display name' }).fill(LONG_NAME);
    await openFromLauncher(page, { folder: 'payments', panes: 1, tiles: ['Shell'] });
  });
  after(() => finish(ctx));

  for (const [width, height] of [[880, 600], [1024, 700], [1280, 820], [1920, 1080]]) {
    it(`fits at ${width} px with every control reachable`, async () => {
      await page.setViewportSize({ width, height });
      await page.waitForTimeout(100);
      const seen = await layout(page);
      for (let i = 0; i < seen.items.length; i++) {
        const item = seen.items[i];
        assert.ok(item.left >= seen.bar.left - 0.5 && item.right <= seen.bar.right + 0.5, `${item.text} inside the toolbar: ${JSON.stringify(seen)}`);
        assert.ok(item.top >= seen.bar.top - 0.5 && item.bottom <= seen.bar.bottom + 0.5, `${item.text} on one row`);
        if (i > 0) assert.ok(seen.items[i - 1].right <= item.left + 0.5, `${seen.items[i - 1].text} does not overlap ${item.text}`);
      }
      assert.ok(seen.nameTitle.startsWith(LONG_NAME), 'the whole name is the tooltip');
      if (width <= 1280) assert.ok(seen.nameCut, 'the long name is cut');
      assert.ok(seen.nameWidth >= 60, `the name keeps some room: ${seen.nameWidth} px`);

      const bar = page.getByRole('toolbar', { name: 'Workspace toolbar' });
      for (const title of ['Decrease terminal font size', 'Reset terminal font size', 'Increase terminal font size', 'New agent pane']) {
        assert.ok(await bar.getByTitle(title, { exact: true }).isVisible(), `${title} shown`);
      }
      assert.ok(await bar.getByRole('button', { name: 'Close active pane' }).isVisible());
      assert.ok(await bar.getByText('1/12', { exact: true }).isVisible());

      const inBar = [];
      for (const label of TOGGLES) if (await bar.getByRole('button', { name: label, exact: true }).isVisible()) inBar.push(label);
      const more = bar.getByRole('button', { name: 'More tools' });
      let inMenu = [];
      if (await more.isVisible()) {
        await more.click();
        const menu = page.getByRole('menu', { name: 'More tools' });
        await menu.waitFor();
        inMenu = await menu.getByRole('menuitemcheckbox').allTextContents();
        await shot(page, `toolbar-${width}-menu`);
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
      }
      assert.deepEqual([...inBar, ...inMenu.map((t) => t.replace('✓', '').trim())], TOGGLES, 'each toggle once, in order');
      if (width >= 1920) assert.deepEqual(inMenu, [], 'all in the toolbar at full width');
      if (width <= 1024) assert.ok(inMenu.length > 0, 'some in the menu when narrow');
      await shot(page, `toolbar-${width}`);
    });
  }

  it('toggles from the menu, showing the state there and on its button', async () => {
    await page.setViewportSize({ width: 880, height: 600 });
    const bar = page.getByRole('toolbar', { name: 'Workspace toolbar' });
    const more = bar.getByRole('button', { name: 'More tools' });
    await more.click();
    const sounds = page.getByRole('menuitemcheckbox', { name: 'Sounds' });
    assert.equal(await sounds.getAttribute('aria-checked'), 'true');
    assert.equal(await sounds.getAttribute('title'), 'Disable completion sounds');
    await sounds.click();
    await page.getByRole('menu', { name: 'More tools' }).waitFor({ state: 'detached' });
    await more.click();
    await waitFor(async () => (await page.getByRole('menuitemcheckbox', { name: 'Sounds' }).getAttribute('aria-checked')) === 'false', {
      what: 'sounds off',
    });
    await page.getByRole('menuitemcheckbox', { name: 'Sounds' }).click();
    // The window grows back: the toggles return to the toolbar.
    await page.setViewportSize({ width: 1920, height: 1080 });
    await bar.getByRole('button', { name: 'Sounds', exact: true }).waitFor();
    assert.equal(await more.count(), 0);
  });
});
