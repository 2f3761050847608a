// A grid workspace from the launcher, worked in as a user would: agents, a shell, resizing, closing, themes.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import {
  PROMPT, finish, openFromLauncher, pane, paneButton, paneIds, processAlive, screenText, shot, startKorvel, terminalRows, typedInto, typeLine, waitFor, waitForScreen,
} from './harness.mjs';

describe('grid workspace', () => {
  let ctx;
  let page;
  let agents = [];
  let shell;

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'proj-e2e'));
  });
  after(() => finish(ctx));

  it('opens from the launcher with three agents, each typed into its shell and answering', async () => {
    await page.getByRole('button', { name: 'Open', exact: true }).waitFor();
    await shot(page, 'launcher');
    agents = await openFromLauncher(page, { folder: 'proj-e2e', panes: 3, tiles: ['Claude', 'Codex', 'Gemini'] });
    const folder = realpathSync(join(ctx.desktop, 'proj-e2e'));
    const expected = ['claude', 'codex', 'gemini'];
    for (const [i, id] of agents.entries()) {
      const name = expected[i];
      await waitForScreen(page, id, `STAND-IN ${name.toUpperCase()} READY`);
      await waitForScreen(page, id, `cwd: ${folder}`);
      assert.equal(typedInto(ctx, id), `clear; ${name}\r`, `what pane ${i} typed into its shell`);
    }
    await page.getByText('3/12', { exact: true }).waitFor();
    await shot(page, 'grid-3-agents');
  });

  it('sends what is typed in an agent pane to that agent only', async () => {
    const [claude, codex] = agents;
    await typeLine(page, claude, 'hello agent');
    await waitForScreen(page, claude, 'claude got: hello agent');
    assert.doesNotMatch(await screenText(page, codex), /got:/);
  });

  it('opens a shell pane with Ctrl+Shift+D that runs what is typed', async () => {
    await page.keyboard.press('Control+Shift+D');
    [shell] = await waitFor(async () => {
      const fresh = (await paneIds(page)).filter((id) => !agents.includes(id));
      return fresh.length === 1 && fresh;
    }, { what: 'a fourth pane' });
    await waitForScreen(page, shell, PROMPT);
    // A shell pane has no startup command: nothing is typed for it until the user types.
    assert.equal(typedInto(ctx, shell), '');
    await typeLine(page, shell, 'echo $((6*7))');
    await waitForScreen(page, shell, /^42$/m);
  });

  it('keeps the shell\'s size in step with the window', async () => {
    const size = async (tag) => {
      await typeLine(page, shell, `echo ${tag} $(stty size)`);
      const m = new RegExp(`^${tag} (\\d+) (\\d+)$`, 'm').exec(await waitForScreen(page, shell, new RegExp(`^${tag} \\d+ \\d+$`, 'm')));
      return { rows: Number(m[1]), cols: Number(m[2]) };
    };
    const wide = await size('SZ1');
    assert.equal(wide.rows, await terminalRows(page, shell));
    const shownRows = await terminalRows(page, shell);
    await page.setViewportSize({ width: 1000, height: 620 });
    await waitFor(async () => (await terminalRows(page, shell)) < shownRows, { what: 'fewer rows drawn' });
    const narrow = await size('SZ2');
    assert.ok(narrow.cols < wide.cols, `columns follow a narrower window: ${wide.cols} -> ${narrow.cols}`);
    assert.equal(narrow.rows, await terminalRows(page, shell), 'the shell has the rows the pane draws');
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  it('closes a pane and ends its shell', async () => {
    await typeLine(page, shell, 'echo PID $$');
    const pid = Number(/^PID (\d+)$/m.exec(await waitForScreen(page, shell, /^PID \d+$/m))[1]);
    assert.ok(processAlive(pid));
    await paneButton(page, shell, 'Close terminal').click();
    await waitFor(async () => !(await paneIds(page)).includes(shell), { what: 'the pane to go' });
    assert.deepEqual(await paneIds(page), agents);
    await waitFor(() => !processAlive(pid), { what: `shell ${pid} to end` });
    await page.getByText('3/12', { exact: true }).waitFor();
  });

  it('shows the settings dialog', async () => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    await page.getByRole('heading', { name: 'Appearance', exact: true }).waitFor();
    await page.getByText('Customize the look and feel of your workspace').waitFor();
    await shot(page, 'settings');
    await page.getByLabel('Close settings', { exact: true }).click();
    await page.getByRole('heading', { name: 'Appearance', exact: true }).waitFor({ state: 'detached' });
  });

  it('recolours the terminals when the theme changes', async () => {
    const [claude] = agents;
    const colours = () =>
      pane(page, claude).evaluate((root) => {
        // The colour behind the text: the first opaque background above the rows.
        const rows = root.querySelector('.xterm-rows');
        let el = rows;
        while (el && getComputedStyle(el).backgroundColor === 'rgba(0, 0, 0, 0)') el = el.parentElement;
        return { background: el && getComputedStyle(el).backgroundColor, text: getComputedStyle(rows).color };
      });
    const midnight = await colours();
    assert.equal(midnight.background, 'rgb(11, 13, 16)');
    await page.getByLabel('Switch theme to Paper', { exact: true }).click();
    await waitFor(() => page.evaluate(() => document.documentElement.dataset.theme === 'paper'), { what: 'data-theme paper' });
    const paper = await waitFor(async () => {
      const c = await colours();
      return c.background === 'rgb(255, 255, 255)' && c;
    }, { what: "the terminal to take Paper's white background" });
    assert.notEqual(paper.text, midnight.text, 'the text colour changes too');
    await shot(page, 'theme-paper');
  });
});
