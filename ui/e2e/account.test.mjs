// A build without an account service (the default): no sign-in gate, and local mode said plainly in the
// sidebar and the settings; the account client library is never loaded.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { finish, shot, startKorvel } from './harness.mjs';

describe('account in local mode', () => {
  let ctx;
  let page;
  const scripts = [];

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    page.on('response', async (response) => {
      if (response.request().resourceType() === 'script') scripts.push(await response.text().catch(() => ''));
    });
    await page.reload();
  });
  after(() => finish(ctx));

  it('opens the workspace at once, with local mode in the sidebar', async () => {
    await page.getByTitle('Account settings').waitFor();
    await page.getByText('Workspaces', { exact: true }).waitFor();
    assert.equal(await page.getByText('Welcome to korvel').count(), 0);
    const entry = page.getByTitle('Account settings');
    assert.match(await entry.innerText(), /Local mode\s+Nothing is synced/);
    assert.ok(scripts.length > 0);
    assert.ok(!scripts.some((s) => s.includes('Auth session missing')), 'the account client library stays unloaded');
  });

  it('says in the settings that nothing is synced, with no sign-out', async () => {
    await page.getByTitle('Account settings').click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByText('Local mode: this build of korvel has no account service.').waitFor();
    await dialog.getByText('Nothing is synced. Workspaces, settings and skills stay on this machine.').waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Sign out' }).count(), 0);
    await shot(page, 'account-local-settings');
  });
});
