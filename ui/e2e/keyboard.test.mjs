// Where the keyboard and the clipboard go: renaming a workspace that is not shown, the pane header's
// buttons and rename field handing the keys back to the terminal, and pastes of several lines.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  PROMPT, finish, focusPane, openFromLauncher, pane, paneButton, paneIds, shot, sleep, startKorvel, typedInto, typeLine, visiblePaneIds, waitFor,
  waitForScreen,
} from './harness.mjs';

const activeElement = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    const paneEl = el?.closest('[data-terminal-id]');
    return { tag: el?.tagName, label: el?.getAttribute('aria-label'), pane: paneEl?.getAttribute('data-terminal-id') ?? null };
  });

describe('keyboard and clipboard', () => {
  let ctx;
  let page;
  let first;
  let second;
  let panes = [];

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1280, height: 820 } });
    page = ctx.page;
    await ctx.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    mkdirSync(join(ctx.desktop, 'frontend'));
    mkdirSync(join(ctx.desktop, 'backend'));
  });
  after(() => finish(ctx));

  it('renames a workspace that is not the active one on a double-click, and the name reaches no shell', async () => {
    [first] = await openFromLauncher(page, { folder: 'backend', panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, first, PROMPT);
    await page.keyboard.press('Control+Shift+N');
    [second] = await openFromLauncher(page, { folder: 'frontend', panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, second, PROMPT);

    // Both clicks land before the next frame, as on a busy machine: the switch's own focus move (to the shown
    // workspace's terminal, a frame later) must not take the field's keys.
    const row = page.getByRole('button', { name: 'backend', exact: true });
    await row.locator('.ws-name').evaluate((name) => {
      const fire = (type, detail) => name.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, detail, view: window }));
      for (const detail of [1, 2]) {
        fire('mousedown', detail);
        fire('mouseup', detail);
        fire('click', detail);
      }
      fire('dblclick', 2);
    });
    const field = page.getByRole('textbox', { name: 'Workspace name' });
    await field.waitFor();
    await sleep(300);
    assert.equal((await activeElement(page)).label, 'Workspace name');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Backend');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Backend', exact: true }).waitFor();
    assert.equal(typedInto(ctx, first), '', 'nothing typed into the renamed workspace\'s shell');
    assert.equal(typedInto(ctx, second), '');
    // F2 still works, and a single click still only selects.
    await page.getByRole('button', { name: 'frontend', exact: true }).click();
    await page.getByRole('button', { name: 'frontend', exact: true }).press('F2');
    await page.getByRole('textbox', { name: 'Workspace name' }).press('Escape');
    await page.getByRole('button', { name: 'frontend', exact: true }).waitFor();
  });

  it('keeps typing in the terminal after Maximize and Restore, active or not', async () => {
    const shown = second;
    await page.keyboard.press('Control+Shift+D');
    panes = await waitFor(async () => {
      const ids = (await paneIds(page)).filter((id) => id !== first);
      return ids.length === 2 && ids;
    }, { what: 'a second pane in the shown workspace' });
    const [a, b] = panes;
    assert.equal(a, shown);
    await waitForScreen(page, b, PROMPT);

    // The active pane: its own button, then keys.
    await focusPane(page, a);
    await paneButton(page, a, 'Maximize terminal').click();
    await page.keyboard.type('echo max-$((1+1))');
    await page.keyboard.press('Enter');
    await waitForScreen(page, a, /^max-2$/m);
    assert.deepEqual(await visiblePaneIds(page).then((ids) => ids.filter((id) => id !== first)), [a], 'still maximized');
    await paneButton(page, a, 'Restore terminal').click();
    await page.keyboard.type('echo grid-$((2+2))');
    await page.keyboard.press('Enter');
    await waitForScreen(page, a, /^grid-4$/m);
    assert.equal((await visiblePaneIds(page)).filter((id) => id !== first).length, 2, 'the grid is back');

    // A pane that was not active takes the keys when its Maximize button is pressed.
    await paneButton(page, b, 'Maximize terminal').click();
    await page.keyboard.type('echo other-$((3+3))');
    await page.keyboard.press('Enter');
    await waitForScreen(page, b, /^other-6$/m);
    assert.ok(!typedInto(ctx, a).includes('other'));
    await paneButton(page, b, 'Restore terminal').click();
    assert.equal((await activeElement(page)).pane, b);
  });

  it('hands the keys back to the terminal after a rename ends with Enter or Escape', async () => {
    const [a] = panes;
    for (const [key, title] of [['Enter', 'api shell'], ['Escape', 'never kept']]) {
      await paneButton(page, a, 'Rename terminal').click();
      const field = page.getByRole('textbox', { name: 'Terminal name' });
      await field.fill(title);
      await field.press(key);
      await field.waitFor({ state: 'detached' });
      await waitFor(async () => (await activeElement(page)).pane === a, { what: `the terminal focused after ${key}` });
      await page.keyboard.type(`echo renamed-${key}`);
      await page.keyboard.press('Enter');
      await waitForScreen(page, a, new RegExp(`^renamed-${key}$`, 'm'));
    }
    await page.getByText('api shell', { exact: true }).waitFor();
  });

  it('pastes several lines with Ctrl+V as one bracketed paste into a shell, which runs nothing until Enter', async () => {
    const [, b] = panes;
    await focusPane(page, b);
    await page.evaluate(() => navigator.clipboard.writeText('echo first-line-ran\necho second-line'));
    const sent = typedInto(ctx, b).length;
    await page.keyboard.press('Control+V');
    await waitFor(() => typedInto(ctx, b).length > sent, { what: 'the paste sent' });
    assert.equal(typedInto(ctx, b).slice(sent), '\x1b[200~echo first-line-ran\recho second-line\x1b[201~');
    await sleep(500);
    await waitForScreen(page, b, 'echo second-line');
    const screen = await waitForScreen(page, b, 'echo first-line-ran');
    assert.doesNotMatch(screen, /^first-line-ran$/m, `nothing ran before Enter:\n${screen}`);
    await page.keyboard.press('Enter');
    await waitForScreen(page, b, /^first-line-ran$/m);
    await waitForScreen(page, b, /^second-line$/m);
    await shot(page, 'paste-bracketed');
  });

  it("pastes through the pane menu too, and plainly (line breaks as Enter) into a program that did not ask for brackets", async () => {
    const [, b] = panes;
    await typeLine(page, b, 'cat');
    await sleep(300);
    await page.evaluate(() => navigator.clipboard.writeText('alpha\nbeta\n'));
    const sent = typedInto(ctx, b).length;
    await pane(page, b).locator('.xterm-screen').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Paste' }).click();
    await waitFor(() => typedInto(ctx, b).length > sent, { what: 'the paste sent' });
    assert.equal(typedInto(ctx, b).slice(sent), 'alpha\rbeta\r');
    // The terminal echoes the pasted lines as they arrive, then cat prints them back.
    await waitForScreen(page, b, /^\$ cat\nalpha\nbeta\nalpha\nbeta$/m);
    await page.keyboard.press('Control+C');
    await waitForScreen(page, b, /^\^C\n\$$/m);
  });

  // Looked at, not compared: the active pane at a glance in each theme, idle and beside a busy one, and the
  // title read whole at four columns.
  it('shows the active pane plainly and keeps pane titles whole at four columns', async () => {
    await page.getByTitle('New agent pane', { exact: true }).click();
    await page.getByTitle('Open Claude Code', { exact: true }).click();
    await page.keyboard.press('Control+Shift+D');
    const ids = await waitFor(async () => {
      const all = (await paneIds(page)).filter((id) => id !== first);
      return all.length === 4 && all;
    }, { what: 'four panes' });
    const claude = ids[2];
    await waitForScreen(page, claude, 'STAND-IN CLAUDE READY');
    await typeLine(page, ids[3], 'while :; do date; sleep 0.3; done');
    await focusPane(page, ids[1]);
    for (const [width, height] of [[1024, 700], [1280, 820], [1920, 1080]]) {
      await page.setViewportSize({ width, height });
      await sleep(150);
      for (const theme of ['Midnight', 'Paper', 'Green']) {
        await page.getByRole('button', { name: `Switch theme to ${theme}` }).click();
        await shot(page, `grid-active-${theme.toLowerCase()}-${width}`);
      }
      const title = page.locator(`section.pane-frame:has([data-terminal-id="${claude}"]) .pane-title`);
      assert.equal(await title.textContent(), 'Claude Code');
      const sizes = await title.evaluate((el) => [el.scrollWidth, el.clientWidth, el.closest('header').clientWidth]);
      assert.ok(sizes[0] <= sizes[1], `the title is whole at ${width} px: ${sizes}`);
      assert.match(await title.getAttribute('title'), /^Claude Code \. \//);
      await page.getByRole('button', { name: 'Switch theme to Midnight' }).click();
    }
    await focusPane(page, ids[3]);
    await page.keyboard.press('Control+C');
    await page.setViewportSize({ width: 1280, height: 820 });
  });
});
