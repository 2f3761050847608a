// Agent memory end to end: a session captured into the vault and the project, and the memory page over it
// (list, preview, edit and save, send to an agent, new note, delete, the graph).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, pane, screenText, shot, sleep, startKorvel, typedInto, typeLine, waitFor, waitForScreen } from './harness.mjs';

const FAKE_KEY = 'sk-proj-Ab3dEf9hIjKlMnOpQrStUvWx';

describe('agent memory', () => {
  let ctx;
  let page;
  let claude;
  let shell;
  let vault;
  let folder;
  let sessionFile;

  const memoryPage = () => page.getByRole('dialog', { name: 'Memory' });
  const readNote = (file) => readFileSync(join(vault, file), 'utf8');

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'memo-app'));
    folder = realpathSync(join(ctx.desktop, 'memo-app'));
    vault = join(ctx.home, '.korvel', 'memory', 'memo-app');
  });
  after(() => finish(ctx));

  it('captures the panes into the session note, the index and the project memory on "Save session"', async () => {
    [claude, shell] = await openFromLauncher(page, { folder: 'memo-app', panes: 2, tiles: ['Claude', 'Shell'] });
    await waitForScreen(page, claude, 'STAND-IN CLAUDE READY');
    await typeLine(page, claude, 'fix the login bug');
    await waitForScreen(page, claude, 'claude got: fix the login bug');
    await waitForScreen(page, shell, PROMPT);
    await typeLine(page, shell, `echo "Edited src/login.ts"; echo "token ${FAKE_KEY}"`);
    await waitForScreen(page, shell, /^token sk-proj/m);

    await page.getByRole('button', { name: 'Memory', exact: true }).click();
    await memoryPage().waitFor();
    await page.getByTitle('Capture the current session into memory now').click();
    sessionFile = await waitFor(() => existsSync(vault) && readdirSync(vault).find((f) => f.endsWith('-session.md')), { what: 'a session note' });
    assert.match(sessionFile, /^\d{4}-\d{2}-\d{2}-\d{4}-session\.md$/);
    // The scanning ran in the worker, not on the page's thread.
    assert.ok(page.workers().some((worker) => /captureWorker/.test(worker.url())), page.workers().map((w) => w.url()).join(', '));

    const note = await waitFor(() => {
      const text = readNote(sessionFile);
      return text.includes('## Full transcript') && text;
    });
    assert.match(note, /^# Session — memo-app\n\n- Workspace: memo-app\n- Folder: .*memo-app\n- Saved: .+\n- Agents: Claude Code, Shell\n\n## What we did\n\n/);
    assert.ok(note.includes('### Claude Code · Claude Code\n\n**Asks**\n- fix the login bug\n\n'), note);
    assert.ok(note.includes('### Shell · Shell\n\n**Did**\n- Edited src/login.ts\n\n'), note);
    assert.ok(note.includes('<summary>Claude Code · Claude Code</summary>\n\n```text\n'), note);
    assert.ok(note.includes('token [redacted openai key]'), 'the transcript masks the key');
    assert.ok(!note.includes(FAKE_KEY), 'no key in the vault');

    const stamp = sessionFile.replace(/-session\.md$/, '');
    const index = await waitFor(() => existsSync(join(vault, 'index.md')) && readFileSync(join(vault, 'index.md'), 'utf8'));
    assert.match(index, new RegExp(`^# memo-app — memory index\\n\\nUpdated: .+\\n\\n- \\[\\[${stamp}-session\\]\\] — session ${stamp.slice(0, 10)}\\n$`));

    const projectFile = join(folder, '.korvel', 'MEMORY.md');
    const project = await waitFor(() => existsSync(projectFile) && readFileSync(projectFile, 'utf8'));
    assert.match(project, /^# Project memory\n\n<!-- Maintained by Korvel\. A running digest of what agents did here\. -->\n\nUpdated: .+\n\n## What we were working on\n\n/);
    assert.ok(project.includes('### Recent asks\n- fix the login bug\n\n### Recent changes\n- Edited src/login.ts\n\nAgents active: Claude Code, Shell.\n\nFull transcripts: `~/.korvel/memory/`.\n'), project);
    assert.ok(!project.includes(FAKE_KEY));
    assert.equal(readFileSync(join(folder, '.korvel', '.gitignore'), 'utf8'), '# Korvel agent memory — not version controlled\n*\n');
  });

  it('lists the note by workspace and previews it', async () => {
    const list = page.getByRole('complementary', { name: 'Notes' });
    await list.getByRole('region', { name: 'memo-app' }).getByRole('button', { name: /Session — memo-app/ }).waitFor();
    // The first note is selected when the page had none.
    const preview = page.locator('.memory-preview');
    await preview.getByRole('heading', { name: 'Session — memo-app', level: 1 }).waitFor();
    await preview.getByRole('listitem').filter({ hasText: 'fix the login bug' }).first().waitFor();
    assert.equal(await page.getByRole('button', { name: 'Save session' }).isEnabled(), true);
    await shot(page, 'memory-preview');
  });

  it('edits the note and saves it with Ctrl+S', async () => {
    await page.getByRole('tab', { name: 'Edit' }).click();
    const editor = page.getByRole('textbox', { name: 'Note text' });
    const edited = `${await editor.inputValue()}\n## Follow-up\n\n- check the [[index]] next\n`;
    await editor.fill(edited);
    await page.getByRole('tab', { name: 'Edit ●' }).waitFor();
    await shot(page, 'memory-edit');
    await page.keyboard.press('Control+s');
    await waitFor(() => readNote(sessionFile) === edited, { what: 'the edited note on disk' });
    await page.getByRole('tab', { name: 'Edit', exact: true }).waitFor();
    assert.equal(await page.getByTitle('Save note (Ctrl+S)').isDisabled(), true);
  });

  it('sends the note into the chosen pane without pressing Enter', async () => {
    await page.getByRole('tab', { name: 'Preview' }).click();
    const before = typedInto(ctx, claude).length;
    await page.getByTitle('Choose which agent to send to').click();
    const menu = page.getByRole('menu', { name: 'Send memory to…' });
    await shot(page, 'memory-send-menu');
    await menu.getByRole('menuitem', { name: /Claude Code/ }).click();
    await page.getByRole('button', { name: 'Sent ✓' }).waitFor();
    const sent = await waitFor(() => typedInto(ctx, claude).slice(before) || false, { what: 'text typed into the Claude pane' });
    assert.ok(sent.startsWith('# Session — memo-app\n'), sent.slice(0, 80));
    assert.ok(sent.endsWith('- check the [[index]] next'), 'the trimmed note');
    assert.ok(!sent.includes('\r'), 'no carriage return');
    // "Sent ✓" gives way to the button's label again.
    await page.getByRole('button', { name: 'Send to agent' }).waitFor();
  });

  it('renders a hostile note as text and follows a wiki link', async () => {
    writeFileSync(
      join(vault, 'hostile.md'),
      '# Hostile\n\n<script>window.__pwned = 1</script>\n[click](javascript:window.__pwned=2)\n[site](https://example.com/"onmouseover="x)\n\nsee [[Session — memo-app|the session]]\n```\nunclosed <b>fence</b>\n',
    );
    await page.getByTitle('Reload notes').click();
    await page.getByRole('button', { name: /^Hostile/ }).click();
    const preview = page.locator('.memory-preview');
    await preview.getByText('<script>window.__pwned = 1</script>').waitFor();
    assert.equal(await preview.locator('script, [onmouseover], b').count(), 0);
    assert.deepEqual(await preview.locator('a[href]').evaluateAll((links) => links.map((a) => a.getAttribute('href'))), [
      'https://example.com/"onmouseover="x',
      '#',
    ]);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    await preview.getByText('unclosed <b>fence</b>').waitFor();
    await preview.getByRole('link', { name: 'the session' }).click();
    await preview.getByRole('heading', { name: 'Session — memo-app', level: 1 }).waitFor();
  });

  it('creates a note in the workspace and deletes it', async () => {
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    const editor = page.getByRole('textbox', { name: 'Note text' });
    await editor.waitFor();
    assert.equal(await editor.inputValue(), '# New note\n\nWrite anything you want future agents to remember.\n');
    const created = await waitFor(() => readdirSync(vault).find((f) => /^note-[0-9a-z]{1,5}\.md$/.test(f)), { what: 'the new note' });
    await page.getByRole('button', { name: 'Delete note' }).click();
    await waitFor(() => !existsSync(join(vault, created)), { what: 'the note gone from disk' });
    await page.getByText('Select a memory to read it, or capture the current session.').waitFor();
    await waitFor(async () => (await page.getByRole('button', { name: /^New note/ }).count()) === 1, { what: 'the list without it' });
  });

  it('draws the graph of the workspace, its notes and the agents they name', async () => {
    await page.getByRole('tab', { name: 'Graph' }).click();
    const nodes = page.getByRole('list', { name: 'Graph nodes' });
    await nodes.waitFor({ state: 'attached' });
    const ids = await nodes.locator('[data-node-id]').evaluateAll((items) => items.map((li) => li.getAttribute('data-node-id')));
    for (const id of ['ws:memo-app', `note:memo-app/${sessionFile}`, 'note:memo-app/hostile.md', 'agent:claude', 'agent:shell'])
      assert.ok(ids.includes(id), `${id} in ${ids.join(', ')}`);
    await page.getByText(/\d+ nodes · \d+ links · drag to move · scroll to zoom · click a node to open/).waitFor();
    // The canvas has been drawn on: some pixel is not transparent.
    await waitFor(
      () => page.locator('.memory-graph canvas').evaluate((canvas) => {
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let painted = 0;
        for (let i = 3; i < data.length; i += 4 * 97) if (data[i] > 0) painted++;
        return painted > 50;
      }),
      { what: 'a drawn graph' },
    );
    await page.waitForTimeout(1500);
    await shot(page, 'memory-graph');
  });

  it('closes with Escape and shows the sent note waiting in the pane', async () => {
    await page.getByRole('tab', { name: 'Notes' }).click();
    await page.keyboard.press('Escape');
    await memoryPage().waitFor({ state: 'detached' });
    // The stand-in reads lines, so every line of the note but the last has reached it; the last waits for an
    // Enter that never came.
    await waitForScreen(page, claude, 'claude got: ## Follow-up');
    await sleep(500);
    assert.doesNotMatch(await screenText(page, claude), /got: - check the/);
    assert.ok(await pane(page, claude).isVisible());
  });
  it('captures a workspace as it closes', async () => {
    mkdirSync(join(ctx.desktop, 'memo-close'));
    await page.getByRole('button', { name: 'New workspace', exact: true }).click();
    const [agent] = await openFromLauncher(page, { folder: 'memo-close', panes: 1, tiles: ['Claude'] });
    await waitForScreen(page, agent, 'STAND-IN CLAUDE READY');
    await typeLine(page, agent, 'remember the close capture');
    await waitForScreen(page, agent, 'claude got: remember the close capture');
    await page.getByRole('button', { name: 'Close workspace memo-close' }).click();
    const folder = join(ctx.home, '.korvel', 'memory', 'memo-close');
    await waitFor(() => {
      const note = existsSync(folder) && readdirSync(folder).find((f) => f.endsWith('-session.md'));
      return note && readFileSync(join(folder, note), 'utf8').includes('**Asks**\n- remember the close capture\n');
    }, { what: 'the closing workspace captured' });
  });

  it('leaves blur alone while auto-save is off, and still saves on "Save session"', async () => {
    await page.getByRole('button', { name: 'Memory', exact: true }).click();
    const box = page.getByRole('checkbox', { name: 'Auto-save' });
    await box.uncheck();
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('korvel.state.v1')).memoryAutoSave), false);
    await page.keyboard.press('Escape');
    await memoryPage().waitFor({ state: 'detached' });
    await typeLine(page, shell, 'echo "Fixed $((40+2)) flaky tests"');
    await waitForScreen(page, shell, /^Fixed 42 flaky tests$/m);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await sleep(1500);
    assert.ok(!readNote(sessionFile).includes('Fixed 42 flaky tests'), 'no capture on blur');
    await page.getByRole('button', { name: 'Memory', exact: true }).click();
    await page.getByTitle('Capture the current session into memory now').click();
    await waitFor(() => readNote(sessionFile).includes('**Did**\n- Edited src/login.ts\n- Fixed 42 flaky tests\n'), { what: 'the capture asked for' });
    await box.check();
  });
});
