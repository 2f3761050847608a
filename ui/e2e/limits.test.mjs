// Twelve panes is the grid's limit: the Agent menu and the shortcuts stop there, and every pane still works.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, paneButton, paneIds, shot, sleep, startKorvel, typedInto, waitFor, waitForScreen } from './harness.mjs';

describe('pane limit', () => {
  let ctx;
  let page;

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
  });
  after(() => finish(ctx));

  const agentButton = () => page.getByTitle('New agent pane', { exact: true });
  const count = async () => (await paneIds(page)).length;

  it('opens panes from the Agent menu and the shortcut up to twelve, each with a live shell', async () => {
    await openFromLauncher(page, { tiles: ['Shell'] });
    await agentButton().click();
    await page.getByTitle('Open Shell', { exact: true }).click();
    await waitFor(async () => (await count()) === 2, { what: 'a second pane from the Agent menu' });
    while ((await count()) < 12) {
      const n = await count();
      await page.keyboard.press('Control+Shift+D');
      await waitFor(async () => (await count()) === n + 1, { what: `pane ${n + 1}` });
    }
    for (const id of await paneIds(page)) await waitForScreen(page, id, PROMPT, { timeout: 20_000 });
    await page.getByText('12/12', { exact: true }).waitFor();
    await shot(page, 'grid-12-shells');
  });

  it('refuses a thirteenth pane', async () => {
    assert.equal(await agentButton().isDisabled(), true, 'the Agent button is disabled at 12');
    const writes = ctx.writes.length;
    await page.keyboard.press('Control+Shift+D');
    await page.keyboard.press('Control+Shift+T');
    // Nothing can be awaited for a refusal: give a new pane ample time to appear.
    await sleep(800);
    assert.equal(await count(), 12);
    assert.equal(ctx.writes.length, writes, 'no session was typed into');
  });

  it('allows a new pane again once one is closed', async () => {
    const ids = await paneIds(page);
    await paneButton(page, ids[5], 'Close terminal').click();
    await page.getByText('11/12', { exact: true }).waitFor();
    assert.equal(await agentButton().isDisabled(), false);
    await agentButton().click();
    await page.getByTitle('Open Claude Code', { exact: true }).click();
    const [claude] = await waitFor(async () => {
      const fresh = (await paneIds(page)).filter((id) => !ids.includes(id));
      return fresh.length === 1 && fresh;
    }, { what: 'the Claude pane' });
    await waitForScreen(page, claude, 'STAND-IN CLAUDE READY');
    assert.equal(typedInto(ctx, claude), 'clear; claude\r');
  });
});
