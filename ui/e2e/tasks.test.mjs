// Agent tasks and skills end to end: skills made, edited, dragged onto a pane and deleted; tasks run into the
// active pane and into new panes, their status from the panes' reports and exits, re-runs, the pane limit.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, focusPane, openFromLauncher, pane, paneIds, screenText, shot, sleep, startKorvel, typedInto, waitFor, waitForScreen } from './harness.mjs';

const stored = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('korvel.state.v1')));

describe('agent tasks and skills', () => {
  let ctx;
  let page;
  let claude;
  let shell;

  const skillsPanel = () => page.getByRole('region', { name: 'Agent Skills' });
  const tasksPanel = () => page.getByRole('region', { name: 'Agent Tasks' });
  const card = (name) => skillsPanel().locator('.skills-card').filter({ hasText: name });
  const rows = () => tasksPanel().locator('.tasks-row');
  const activePane = () => page.locator('[data-terminal-id][data-active="true"]').getAttribute('data-terminal-id');

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'tasks-app'));
    [claude, shell] = await openFromLauncher(page, { folder: 'tasks-app', panes: 2, tiles: ['Claude', 'Shell'] });
    await waitForScreen(page, claude, 'STAND-IN CLAUDE READY', { timeout: 20_000 });
    await waitForScreen(page, shell, PROMPT, { timeout: 20_000 });
  });
  after(() => finish(ctx));

  it('creates and edits skills, newest first, shared through the stored record', async () => {
    await page.getByTitle('Open skills').click();
    await skillsPanel().getByText('No skills yet').waitFor();
    await shot(page, 'skills-empty');

    const create = async (name, description, instructions) => {
      await skillsPanel().getByTitle('Create new skill').click();
      await skillsPanel().getByText('Create Skill').waitFor();
      assert.equal(await skillsPanel().getByRole('button', { name: 'Save skill' }).isDisabled(), true);
      await skillsPanel().getByPlaceholder('frontend-design').fill(name);
      await skillsPanel().getByText('Draft', { exact: true }).waitFor();
      await skillsPanel().getByPlaceholder('Short summary shown in the stack').fill(description);
      await skillsPanel().getByPlaceholder('What should the agent do when this skill is used?').fill(instructions);
      await skillsPanel().getByText('Ready', { exact: true }).waitFor();
      await skillsPanel().getByRole('button', { name: 'Save skill' }).click();
      await card(name).waitFor();
    };
    await create('scratch', '', 'Throw this away.');
    await create('  review  ', 'Careful review', 'Read every diff.\nName each risk.');
    assert.deepEqual(await skillsPanel().locator('.skills-card-name').allTextContents(), ['review', 'scratch']);
    assert.equal(await card('scratch').locator('.skills-card-text').textContent(), 'Throw this away.');

    await card('review').getByTitle('Edit skill').click();
    await skillsPanel().getByText('Edit Skill').waitFor();
    await skillsPanel().getByPlaceholder('Short summary shown in the stack').fill('Careful code review');
    await shot(page, 'skills-composer');
    await skillsPanel().getByRole('button', { name: 'Save changes' }).click();
    await card('review').getByText('Careful code review').waitFor();
    assert.equal(await skillsPanel().locator('form').count(), 0, 'the composer closes on save');

    await card('scratch').getByTitle('Delete skill').click();
    await waitFor(async () => (await card('scratch').count()) === 0, { what: 'the deleted card gone' });
    const skills = (await stored(page)).skills;
    assert.deepEqual(skills.map((s) => [s.name, s.description, s.instructions]), [['review', 'Careful code review', 'Read every diff.\nName each risk.']]);
    assert.match(skills[0].id, /^skill-/);
    assert.ok(skills[0].updatedAt >= skills[0].createdAt);
  });

  it('drags a skill onto the second pane: it becomes active and gets the text unsubmitted', async () => {
    await focusPane(page, claude);
    await waitFor(async () => (await activePane()) === claude, { what: 'the first pane active' });
    const before = ctx.writes.length;
    const from = await card('review').locator('.skills-card-text').boundingBox();
    const to = await pane(page, shell).boundingBox();

    // Released outside any pane: nothing happens.
    await page.mouse.move(from.x + 20, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x - 10, from.y - 200, { steps: 6 });
    const ghost = await page.locator('.skills-ghost').boundingBox();
    assert.deepEqual([Math.round(ghost.x), Math.round(ghost.y)], [Math.round(from.x - 10 + 12), Math.round(from.y - 200 + 12)]);
    await page.mouse.move(to.x + to.width + 40, 10, { steps: 4 });
    await page.mouse.up();
    await sleep(300);
    assert.equal(ctx.writes.length, before, 'a drop outside every pane types nothing');
    assert.equal(await activePane(), claude);

    await page.mouse.move(from.x + 20, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
    await shot(page, 'skills-drag');
    await page.mouse.up();
    await waitFor(async () => (await activePane()) === shell, { what: 'the drop target active' });
    const text = await waitFor(() => typedInto(ctx, shell).includes('Acknowledge that') && typedInto(ctx, shell));
    // The shell turned bracketed paste on: the lines go in as one paste, with no Enter after it.
    const paste =
      '\x1b[200~Use this saved skill in this terminal.\r\rSkill: review\rPurpose: Careful code review\r\rInstructions:\r' +
      'Read every diff.\rName each risk.\r\rAcknowledge that the skill is loaded, then apply it whenever it is relevant.\x1b[201~';
    assert.ok(text.endsWith(paste), JSON.stringify(text.slice(-400)));
    assert.ok(!typedInto(ctx, claude).includes('saved skill'));
    await waitForScreen(page, shell, 'Name each risk.');
    await sleep(500);
    assert.doesNotMatch(await screenText(page, shell), /command not found/);
    // Drop the unsent text.
    await focusPane(page, shell);
    await page.keyboard.press('Control+C');
    await waitForScreen(page, shell, /\^C\n\$/);

    // Drops from elsewhere carry the skill under its own type or as "korvel-skill:<id>" text.
    const skillId = (await stored(page)).skills[0].id;
    for (const [type, data] of [['application/x-korvel-agent-skill', skillId], ['text/plain', `korvel-skill:${skillId}`]]) {
      await focusPane(page, claude);
      const typed = typedInto(ctx, shell).length;
      await pane(page, shell).evaluate((element, [type, data]) => {
        const transfer = new DataTransfer();
        transfer.setData(type, data);
        for (const name of ['dragenter', 'dragover', 'drop']) element.dispatchEvent(new DragEvent(name, { bubbles: true, cancelable: true, dataTransfer: transfer }));
      }, [type, data]);
      await waitFor(async () => (await activePane()) === shell, { what: `the ${type} drop target active` });
      await waitFor(() => typedInto(ctx, shell).slice(typed).endsWith(paste), { what: `the skill from a ${type} drop` });
      await focusPane(page, shell);
      await page.keyboard.press('Control+C');
    }
    await skillsPanel().getByRole('button', { name: 'Close skills' }).click();
  });

  it('runs a task in the active pane: the agent gets the cleaned prompt and Enter, and it turns done', async () => {
    await page.getByTitle('Open task center').click();
    await tasksPanel().getByText('No agent tasks yet.').waitFor();
    await focusPane(page, claude);
    const run = tasksPanel().getByRole('button', { name: 'Run task' });
    assert.equal(await run.isDisabled(), true, 'nothing to run yet');
    assert.equal(await tasksPanel().getByRole('button', { name: 'Active pane' }).getAttribute('title'), 'Send to Claude Code');
    assert.equal(await tasksPanel().getByRole('button', { name: 'Claude Code' }).getAttribute('aria-pressed'), 'true');
    assert.equal(await tasksPanel().getByRole('button', { name: 'Codex CLI' }).isDisabled(), true);
    await tasksPanel().getByPlaceholder('Ask an agent to do a concrete task...').fill('Please tell claude to  list\nthe files');
    await run.click();
    assert.equal(await tasksPanel().getByPlaceholder('Ask an agent to do a concrete task...').inputValue(), '');
    await waitForScreen(page, claude, 'claude got: list the files');
    await waitFor(() => typedInto(ctx, claude).endsWith('list the files\r'), { what: 'the prompt and Enter' });
    await waitFor(async () => (await rows().first().getAttribute('data-status')) === 'done', { timeout: 20_000, what: 'the task done' });
    const row = rows().first();
    assert.equal(await row.locator('.tasks-row-agent').textContent(), 'Claude Code');
    assert.equal(await row.locator('.tasks-row-age').textContent(), 'now');
    assert.equal(await row.locator('.tasks-row-prompt').textContent(), 'list the files');
  });

  it('runs a task in a new Shell pane as a command; a non-zero exit fails it', async () => {
    await tasksPanel().getByRole('button', { name: 'New pane' }).click();
    await tasksPanel().getByRole('button', { name: 'Shell' }).click();
    const prompt = tasksPanel().getByPlaceholder('Ask an agent to do a concrete task...');
    await prompt.fill('echo task-ran-$((6*7)); exit 3');
    const before = new Set(await paneIds(page));
    await tasksPanel().getByRole('button', { name: 'Run task' }).click();
    const id = await waitFor(async () => (await paneIds(page)).find((p) => !before.has(p)), { what: 'the task pane' });
    assert.equal(await activePane(), id);
    await page.getByText('Task: echo task-ran-$((6*7)); exit 3').first().waitFor();
    await waitFor(async () => (await rows().first().getAttribute('data-status')) === 'failed', { timeout: 20_000, what: 'the task failed' });
    // The prompt went in as the startup command, and nothing after it.
    assert.equal(typedInto(ctx, id), 'clear; echo task-ran-$((6*7)); exit 3\r');
    await waitForScreen(page, id, 'task-ran-42');
    const tasks = (await stored(page)).workspaces[0].tasks;
    assert.deepEqual(tasks.map((t) => [t.prompt, t.agentKind, t.status]), [
      ['echo task-ran-$((6*7)); exit 3', 'shell', 'failed'],
      ['list the files', 'claude', 'done'],
    ]);
  });

  it('re-runs a task in place: same id, back on top, running again', async () => {
    await tasksPanel().getByRole('button', { name: 'Active pane' }).click();
    await focusPane(page, claude);
    const old = rows().nth(1);
    const id = await old.getAttribute('data-task-id');
    const { createdAt } = (await stored(page)).workspaces[0].tasks.find((t) => t.id === id);
    await sleep(1_000);
    await old.getByTitle('Rerun task').click();
    await waitFor(async () => (await rows().first().getAttribute('data-task-id')) === id, { what: 'the re-run on top' });
    assert.equal(await rows().count(), 2);
    await waitFor(() => typedInto(ctx, claude).endsWith('list the files\rlist the files\r'), { what: 'the prompt typed again' });
    await waitFor(async () => (await rows().first().getAttribute('data-status')) === 'done', { timeout: 20_000, what: 'done again' });
    const task = (await stored(page)).workspaces[0].tasks.find((t) => t.id === id);
    assert.equal(task.createdAt, createdAt);
    assert.ok(task.updatedAt > createdAt);

    await rows().first().getByTitle('Mark failed').click();
    assert.equal(await rows().first().getAttribute('data-status'), 'failed');
    await rows().nth(1).getByTitle('Focus linked terminal').click();
    await waitFor(async () => (await activePane()) !== claude, { what: 'the linked pane active' });
    await shot(page, 'tasks-history');
  });

  it('at 12 panes "New pane" is disabled and the button reads "Terminal limit reached"', async () => {
    await tasksPanel().getByRole('button', { name: 'New pane' }).click();
    await tasksPanel().getByPlaceholder('Ask an agent to do a concrete task...').fill('one more');
    while ((await paneIds(page)).length < 12) {
      const count = (await paneIds(page)).length;
      await page.keyboard.press('Control+Shift+D');
      await waitFor(async () => (await paneIds(page)).length > count, { what: 'a new pane' });
    }
    await tasksPanel().getByRole('button', { name: 'Terminal limit reached' }).waitFor();
    assert.equal(await tasksPanel().getByRole('button', { name: 'Terminal limit reached' }).isDisabled(), true);
    assert.equal(await tasksPanel().getByRole('button', { name: 'New pane' }).isDisabled(), true);
    assert.equal(await tasksPanel().getByRole('button', { name: 'New pane' }).getAttribute('title'), 'Terminal limit reached');
    assert.equal(await rows().first().getByRole('button', { name: 'Rerun' }).isDisabled(), true);

    // The form outlives the panel.
    await tasksPanel().getByRole('button', { name: 'Close task center' }).click();
    await page.getByTitle('Open task center').click();
    assert.equal(await tasksPanel().getByPlaceholder('Ask an agent to do a concrete task...').inputValue(), 'one more');
    await tasksPanel().getByRole('button', { name: 'Terminal limit reached' }).waitFor();

    await rows().first().getByTitle('Delete from history').click();
    assert.equal(await rows().count(), 1);
    await shot(page, 'tasks-limit');
  });

  it('manages the same skills in the settings dialog', async () => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('button', { name: 'Skills', exact: true }).click();
    await dialog.getByText('Create and manage custom agent skills').waitFor();
    const list = dialog.getByRole('list', { name: 'Skills' });
    await list.getByText('Careful code review').waitFor();

    await dialog.getByRole('button', { name: 'New Skill' }).click();
    assert.equal(await dialog.getByRole('button', { name: 'New Skill' }).count(), 0, 'hidden while the form is open');
    await dialog.getByPlaceholder('Skill name').fill('tests-first');
    assert.equal(await dialog.getByRole('button', { name: 'Create' }).isDisabled(), true);
    await dialog.getByPlaceholder('Instructions for the agent...').fill('Write the failing test first.');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await list.getByText('tests-first').waitFor();

    await list.getByRole('listitem').filter({ hasText: 'tests-first' }).getByTitle('Edit skill').click();
    await dialog.getByPlaceholder('Description (optional)').fill('TDD');
    await shot(page, 'skills-settings');
    await dialog.getByRole('button', { name: 'Update' }).click();
    await list.getByText('TDD', { exact: true }).waitFor();
    assert.deepEqual((await stored(page)).skills.map((s) => [s.name, s.description]), [['tests-first', 'TDD'], ['review', 'Careful code review']]);

    for (const name of ['tests-first', 'review']) await list.getByRole('listitem').filter({ hasText: name }).getByTitle('Delete skill').click();
    await dialog.getByText('No skills created yet').waitFor();
    await dialog.getByText('Create a skill to teach agents custom behaviors').waitFor();
    assert.deepEqual((await stored(page)).skills, []);
    await dialog.getByRole('button', { name: 'Close settings' }).click();
  });
});
