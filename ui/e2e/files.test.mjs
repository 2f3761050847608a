// The files panel over a real folder, worked as a user would: the tree and its filter, two open files,
// edits with the dirty mark and the questions, saving (the file on disk changes, its mode stays), a file
// changed on disk meanwhile, a file too long to colour, a link out of the workspace, and a folder of
// ten thousand entries.
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { finish, openFromLauncher, shot, startKorvel, waitFor } from './harness.mjs';

const MAIN_TS = 'import { helper } from "./util";\n\nexport function main(args: string[]): number {\n  // count the arguments\n  return helper(args.length);\n}\n';
const README = '# Demo\n\n- one `item`\n- **two**\n';
const RUN_SH = '#!/bin/sh\necho "hello $USER"\n';

describe('files panel', () => {
  let ctx;
  let page;
  let panel;
  let proj;

  const rowNames = () => panel.locator('.fx-row .fx-row-name').allTextContents();
  const row = (path) => panel.locator(`.fx-row[title="${path}"]`);
  const tab = (name) => panel.locator('.fx-tab', { has: page.getByText(name, { exact: true }) });
  const editor = () => panel.locator('.fx-editor-host.active textarea');
  const question = () => page.getByRole('alertdialog');
  const errorLine = () => panel.locator('.fx-error');
  const answer = async (text, button) => {
    await question().getByText(text, { exact: true }).waitFor();
    await question().getByRole('button', { name: button, exact: true }).click();
    await question().waitFor({ state: 'detached' });
  };
  const typeAtEnd = async (text) => {
    await editor().focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  };

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1400, height: 860 } });
    page = ctx.page;
    proj = join(ctx.desktop, 'proj-files');
    mkdirSync(join(proj, 'src', 'app'), { recursive: true });
    writeFileSync(join(proj, 'src', 'app', 'main.ts'), MAIN_TS);
    writeFileSync(join(proj, 'src', 'app', 'util.ts'), 'export const helper = (n: number) => n * 2;\n');
    writeFileSync(join(proj, 'README.md'), README);
    writeFileSync(join(proj, 'notes'), 'plain words, const x = 1\n');
    writeFileSync(join(proj, 'run.sh'), RUN_SH);
    chmodSync(join(proj, 'run.sh'), 0o750);
    const line = 'export const value = "0123456789abcdef"; // filler line\n';
    writeFileSync(join(proj, 'big.ts'), line.repeat(Math.ceil(300_000 / line.length)));
    const outside = join(ctx.root, 'outside');
    mkdirSync(outside);
    writeFileSync(join(outside, 'secret.txt'), 'not for the panel\n');
    symlinkSync(join(outside, 'secret.txt'), join(proj, 'secret-link'));
    mkdirSync(join(proj, 'many'));
    for (let i = 0; i < 10_000; i++) writeFileSync(join(proj, 'many', `f${String(i).padStart(5, '0')}.txt`), '');

    await page.getByRole('button', { name: 'Open', exact: true }).waitFor();
    await openFromLauncher(page, { folder: 'proj-files', panes: 1, tiles: ['Shell'] });
    await page.getByTitle('Open project preview', { exact: true }).click();
    panel = page.locator('.fx-panel');
    await panel.waitFor();
  });
  after(() => finish(ctx));

  it('lists the workspace root, folders first, and expands folders as they are clicked', async () => {
    await panel.getByText('Select a file from the workspace.', { exact: true }).waitFor();
    await waitFor(async () => (await rowNames()).join(',') === 'many,src,big.ts,notes,README.md,run.sh,secret-link', { what: 'the root listing' });
    await row('src').click();
    await row('src/app').click();
    await row('src/app/main.ts').waitFor();
    assert.deepEqual(await rowNames(), ['many', 'src', 'app', 'main.ts', 'util.ts', 'big.ts', 'notes', 'README.md', 'run.sh', 'secret-link']);
    const indent = await row('src/app/main.ts').evaluate((el) => getComputedStyle(el).paddingLeft);
    assert.equal(indent, `${10 + 14 * 2}px`);
  });

  it('filters loaded entries, keeping every folder on the way to a deep match', async () => {
    const filter = panel.getByPlaceholder('Filter files');
    await filter.fill('UTIL');
    // "many" is not listed yet, so it may still hold a match.
    await waitFor(async () => (await rowNames()).join(',') === 'many,src,app,util.ts', { what: 'the filtered rows' });
    await shot(page, 'files-filter');
    await filter.fill('');
    await row('README.md').waitFor();
  });

  it('opens two files in tabs, coloured by their language, with the language and size in the header', async () => {
    await row('src/app/main.ts').click();
    await tab('main.ts').waitFor();
    await panel.locator('.fx-editor-meta', { hasText: `TypeScript · ${MAIN_TS.length} B` }).waitFor();
    const layer = panel.locator('.fx-editor-host.active .fx-layer');
    await layer.locator('.tok-keyword', { hasText: 'export' }).first().waitFor();
    assert.equal(await layer.locator('.tok-comment').first().textContent(), '// count the arguments');
    assert.equal(await layer.locator('.tok-function', { hasText: 'helper' }).count(), 1);
    await waitFor(() => editor().evaluate((el) => document.activeElement === el), { what: 'the editor to have the focus' });
    assert.equal(await panel.locator('.fx-gutter-lines > div').count(), MAIN_TS.split('\n').length);
    assert.equal(await row('src/app/main.ts').getAttribute('aria-selected'), 'true');

    await row('README.md').click();
    await tab('README.md').waitFor();
    await panel.locator('.fx-editor-meta', { hasText: 'Markdown · ' }).waitFor();
    assert.equal(await panel.locator('.fx-editor-host.active .tok-md-bold').textContent(), '**two**');
    await shot(page, 'files-two-tabs');
  });

  it('marks an edited file dirty and asks before switching away from it; a no stays, a yes keeps the edits', async () => {
    await typeAtEnd('- three\n');
    await tab('README.md').locator('.fx-tab-dirty').waitFor();
    await panel.locator('.fx-unsaved', { hasText: 'Unsaved' }).waitFor();
    assert.equal(await panel.locator('.fx-editor-host.active .fx-layer .tok-keyword', { hasText: '-' }).count(), 3, 'the new list line is coloured');

    await tab('main.ts').click();
    await shot(page, 'files-question');
    await answer('Discard unsaved changes in the current file?', 'Cancel');
    assert.equal(await panel.locator('.fx-tab.current .fx-tab-name').textContent(), 'README.md');

    await row('src/app/main.ts').click();
    await answer('Discard unsaved changes in the current file?', 'Discard');
    assert.equal(await panel.locator('.fx-tab.current .fx-tab-name').textContent(), 'main.ts');
    assert.equal(await tab('README.md').locator('.fx-tab-dirty').count(), 1, 'the edits stay in their tab');
    assert.equal(await panel.locator('.fx-unsaved').count(), 0);
  });

  it('saves with Ctrl+S: the file on disk changes, the caret stays, the folder is listed again', async () => {
    await tab('README.md').click();
    const caret = await editor().evaluate((el) => {
      el.setSelectionRange(3, 3);
      return el.selectionStart;
    });
    await editor().focus();
    await page.keyboard.press('Control+s');
    await waitFor(() => readFileSync(join(proj, 'README.md'), 'utf8') === `${README}- three\n`, { what: 'README.md on disk' });
    await waitFor(async () => (await tab('README.md').locator('.fx-tab-dirty').count()) === 0, { what: 'the dirty mark to go' });
    assert.equal(await editor().evaluate((el) => el.selectionStart), caret);
    await panel.locator('.fx-editor-meta', { hasText: `Markdown · ${README.length + 8} B` }).waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Save', exact: true }).isDisabled(), true);
  });

  it('keeps the mode of a saved file; Tab indents, and undo works through the colouring', async () => {
    await row('run.sh').click();
    await panel.locator('.fx-editor-meta', { hasText: 'Shell · ' }).waitFor();
    await typeAtEnd('if true; then');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.type('echo ok');
    await page.keyboard.press('Enter');
    assert.equal(await editor().evaluate((el) => el.value.endsWith('then\n    echo ok\n    ')), true, 'Tab indents and Enter keeps the indentation');
    await page.keyboard.type('fi');
    const typed = await editor().evaluate((el) => el.value);
    await page.keyboard.press('Control+z');
    const undone = await editor().evaluate((el) => el.value);
    assert.ok(undone.length < typed.length && typed.startsWith(undone), `undo takes back the last typing: ${JSON.stringify(undone.slice(-30))}`);
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await editor().evaluate((el) => el.value), typed, 'redo brings it back');
    await page.keyboard.press('Shift+Tab');
    await panel.getByRole('button', { name: 'Save', exact: true }).click();
    await waitFor(() => readFileSync(join(proj, 'run.sh'), 'utf8') === `${RUN_SH}if true; then\n    echo ok\nfi`, {
      what: 'run.sh on disk',
    }).catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(readFileSync(join(proj, 'run.sh'), 'utf8'))}`);
    });
    assert.equal(statSync(join(proj, 'run.sh')).mode & 0o777, 0o750);
  });

  it('does not overwrite a file changed on disk since it was opened without asking', async () => {
    writeFileSync(join(proj, 'run.sh'), 'changed by an agent\n');
    await typeAtEnd('\n# mine');
    await page.keyboard.press('Control+s');
    await answer('run.sh was changed on disk since it was opened. Overwrite it with this version?', 'Cancel');
    assert.equal(readFileSync(join(proj, 'run.sh'), 'utf8'), 'changed by an agent\n');
    assert.equal(await tab('run.sh').locator('.fx-tab-dirty').count(), 1);
    await page.keyboard.press('Control+s');
    await answer('run.sh was changed on disk since it was opened. Overwrite it with this version?', 'Overwrite');
    await waitFor(() => readFileSync(join(proj, 'run.sh'), 'utf8').endsWith('# mine'), { what: 'the overwrite' });
  });

  it('asks before closing a dirty tab, and closing the current tab makes its neighbour current', async () => {
    await typeAtEnd('x');
    await tab('run.sh').getByRole('button', { name: 'Close' }).click();
    await answer('Discard unsaved changes in run.sh?', 'Cancel');
    assert.equal(await tab('run.sh').count(), 1);
    await tab('main.ts').click();
    await answer('Discard unsaved changes in the current file?', 'Discard');
    // Tabs: main.ts, README.md, run.sh; closing the current first one makes README.md current.
    await tab('main.ts').getByRole('button', { name: 'Close' }).click();
    assert.equal(await panel.locator('.fx-tab.current .fx-tab-name').textContent(), 'README.md');
    await tab('run.sh').getByRole('button', { name: 'Close' }).click();
    await answer('Discard unsaved changes in run.sh?', 'Discard');
    assert.deepEqual(await panel.locator('.fx-tab-name').allTextContents(), ['README.md']);
  });

  it('shows a 300,000-character file uncoloured but editable', async () => {
    await row('big.ts').click();
    await panel.locator('.fx-editor-meta', { hasText: 'TypeScript · 29' }).waitFor();
    const host = panel.locator('.fx-editor-host.active');
    await host.locator('.fx-code-editor.fx-plain').waitFor();
    assert.equal(await host.locator('.tok').count(), 0);
    await typeAtEnd('// edited');
    await tab('big.ts').locator('.fx-tab-dirty').waitFor();
    assert.equal(await editor().evaluate((el) => el.value.endsWith('// edited')), true);
    await shot(page, 'files-big-file');
  });

  it('shows the core\'s refusal for a link out of the workspace and a plain-text file without colours', async () => {
    await row('secret-link').click();
    await answer('Discard unsaved changes in the current file?', 'Discard');
    await errorLine().getByText('Path must stay inside the workspace', { exact: true }).waitFor();
    assert.equal(await tab('secret-link').count(), 0);
    await row('notes').click();
    await answer('Discard unsaved changes in the current file?', 'Discard');
    await panel.locator('.fx-editor-meta', { hasText: 'Plain Text · 25 B' }).waitFor();
    assert.equal(await errorLine().count(), 0, 'opening clears the error line');
    assert.equal(await panel.locator('.fx-editor-host.active .tok').count(), 0);
  });

  it('lists a folder of 10,000 entries drawing only the rows in view', async () => {
    const started = Date.now();
    await row('many').click();
    await row('many/f00000.txt').waitFor();
    const took = Date.now() - started;
    const drawn = await panel.locator('.fx-row').count();
    assert.ok(drawn < 300, `rows in the page: ${drawn}`);
    await panel.locator('.fx-tree').evaluate((el) => {
      el.scrollTop = el.scrollHeight;
    });
    await row('many/f09999.txt').waitFor();
    assert.ok(took < 5000, `listing took ${took} ms`);
  });

  it('maximizes and restores the preview, and draws on the light theme', async () => {
    await panel.getByRole('button', { name: 'Maximize preview', exact: true }).click();
    await row('README.md').click();
    await panel.getByRole('button', { name: 'Restore preview', exact: true }).waitFor();
    await shot(page, 'files-maximized');
    await page.getByRole('button', { name: 'Switch theme to Paper' }).click();
    await shot(page, 'files-paper');
    await page.getByRole('button', { name: 'Switch theme to Midnight' }).click();
    await panel.getByRole('button', { name: 'Restore preview', exact: true }).click();
    await panel.getByRole('button', { name: 'Close preview', exact: true }).click();
    await panel.waitFor({ state: 'detached' });
  });
});
