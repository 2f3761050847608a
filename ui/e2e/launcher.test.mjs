// The launcher and the restore dialog as a new user meets them: the folder field's completion and "~", the
// pane-count cap said out loud, a form that stays put, and the focus after "Start Fresh".
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { finish, paneIds, shot, startKorvel, waitFor, waitForScreen } from './harness.mjs';

const WIDTHS = [[1024, 700], [1280, 820], [1920, 1080]];
const LONG_NAME = 'Payments platform backend with the ledger, the reconciliation jobs and the admin console';

describe('launcher', () => {
  let ctx;
  let page;
  let field;

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1024, height: 700 } });
    page = ctx.page;
    for (const name of ['my proj', 'proj', 'project-x', 'notes']) mkdirSync(join(ctx.desktop, name));
    mkdirSync(join(ctx.home, 'code', 'app'), { recursive: true });
    field = page.getByRole('textbox', { name: 'Workspace folder' });
    await field.waitFor();
  });
  after(() => finish(ctx));

  const top = async (locator) => Math.round((await locator.boundingBox()).y);
  const openButton = () => page.locator('.launcher-open');
  const tile = (name) => page.getByTitle(new RegExp(`^${name}: `));

  it('prefers the folder named exactly as typed on Tab, then one starting with the text', async () => {
    await field.fill('proj');
    await page.getByRole('button', { name: 'project-x', exact: true }).waitFor();
    await field.press('Tab');
    assert.equal(await field.inputValue(), 'proj');
    await field.fill('PROJECT');
    await page.getByRole('button', { name: 'my proj', exact: true }).waitFor({ state: 'detached' });
    await field.press('Tab');
    assert.equal(await field.inputValue(), 'project-x');
    await field.fill('oj');
    await page.getByRole('button', { name: 'project-x', exact: true }).waitFor();
    await field.press('Tab');
    assert.equal(await field.inputValue(), 'my proj', 'no better match: the first');
  });

  it('keeps the folder field and the Open button still while suggestions and steppers come and go', async () => {
    await field.fill('');
    await page.getByRole('button', { name: 'notes', exact: true }).waitFor();
    const fieldTop = await top(field);
    const openTop = await top(openButton());
    await field.fill('no-such-folder');
    await page.getByRole('button', { name: 'notes', exact: true }).waitFor({ state: 'detached' });
    assert.equal(await top(field), fieldTop);
    assert.equal(await top(openButton()), openTop);
    await tile('Gemini').click();
    await page.getByRole('group', { name: 'Gemini count' }).waitFor();
    assert.equal(await top(field), fieldTop);
    assert.equal(await top(openButton()), openTop);
  });

  it('says why a second agent cannot be added at one pane, until the pane count is raised', async () => {
    const note = page.getByText('The pane count is 1: raise it to add another agent.', { exact: true });
    await tile('Agy').click();
    await note.waitFor();
    assert.equal(await tile('Agy').getAttribute('aria-pressed'), 'false');
    for (const [width, height] of WIDTHS) {
      await page.setViewportSize({ width, height });
      await field.fill('');
      await page.getByRole('button', { name: 'notes', exact: true }).waitFor();
      await shot(page, `launcher-cap-${width}`);
    }
    await page.setViewportSize({ width: 1024, height: 700 });
    await page.getByRole('slider').fill('2');
    await note.waitFor({ state: 'detached' });
    await tile('Agy').click();
    assert.equal(await tile('Agy').getAttribute('aria-pressed'), 'true');
    await tile('Agy').click();
  });

  it('expands ~ to the home folder and opens the workspace there', async () => {
    await field.fill('~/code/app');
    await page.getByRole('textbox', { name: 'Workspace display name' }).fill(LONG_NAME);
    await page.getByRole('button', { name: 'Open 1', exact: true }).click();
    const [id] = await waitFor(async () => {
      const ids = await paneIds(page);
      return ids.length === 1 && ids;
    }, { what: 'the pane of the new workspace' });
    const folder = realpathSync(join(ctx.home, 'code', 'app'));
    await page.locator(`.pane-folder[title="${folder}"]`).waitFor();
    await waitForScreen(page, id, /STAND-IN GEMINI READY/);
    await waitForScreen(page, id, `cwd: ${folder}`);
  });

  it('cuts a long name in the restore dialog to one line, and focuses the folder field after Start Fresh', async () => {
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Restore Previous Session?' });
    await dialog.waitFor();
    const row = dialog.locator('li').first();
    const name = row.locator('.restore-name');
    const summary = row.locator('.restore-summary');
    for (const [width, height] of WIDTHS) {
      await page.setViewportSize({ width, height });
      await shot(page, `restore-dialog-long-name-${width}`);
    }
    assert.equal(await name.getAttribute('title'), LONG_NAME);
    assert.ok(await name.evaluate((el) => el.scrollWidth > el.clientWidth), 'the name is cut');
    const [n, s] = [await name.boundingBox(), await summary.boundingBox()];
    assert.ok(Math.abs(n.y - s.y) < 2 && n.height < 24 && s.height < 24, 'name and summary share one line');
    assert.equal(await summary.textContent(), '1 Gemini');

    await page.getByRole('button', { name: 'Start Fresh', exact: true }).click();
    await dialog.waitFor({ state: 'detached' });
    await waitFor(() => field.evaluate((el) => el === document.activeElement), { what: 'the folder field focused' });
    await page.keyboard.type('notes');
    assert.equal(await field.inputValue(), 'notes');
  });
});
