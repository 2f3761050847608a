// A reload brings back the last session on request: the saved screens, then the "restored session" line.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import {
  PROMPT, finish, focusPane, openFromLauncher, pane, paneIds, processAlive, screenText, shellsOf, shot, sleep, startKorvel, typedInto, typeLine, waitFor,
  waitForScreen,
} from './harness.mjs';

const RESTORED = '── restored session ──';

describe('session restore', () => {
  let ctx;
  let page;
  let before1;
  let previous = [];

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
  });
  after(() => finish(ctx));

  it('offers the last session after a reload and restores its panes and screens', async () => {
    before1 = await openFromLauncher(page, { panes: 2, tiles: ['Claude', 'Shell'] });
    const [claude, shell] = before1;
    await waitForScreen(page, claude, 'STAND-IN CLAUDE READY');
    await waitForScreen(page, shell, PROMPT);
    await typeLine(page, shell, 'echo RESTORE-$((40+2))');
    await waitForScreen(page, shell, /^RESTORE-42$/m);
    await typeLine(page, claude, 'before reload');
    await waitForScreen(page, claude, 'claude got: before reload');
    previous = shellsOf(ctx).map(([pid]) => pid);

    await page.reload();
    await page.getByText('Restore Previous Session?', { exact: true }).waitFor();
    await page.getByText('You have 1 workspace with 2 terminals from your last session.', { exact: true }).waitFor();
    await page.getByText('1 Claude, 1 Shell').waitFor();
    await shot(page, 'restore-dialog');
    await page.getByRole('button', { name: 'Restore Session', exact: true }).click();

    const after1 = await waitFor(async () => {
      const ids = await paneIds(page);
      return ids.length === 2 && ids;
    }, { what: 'two restored panes' });
    for (const id of after1) assert.ok(!before1.includes(id), 'a restored pane gets a new session id');
    const [newClaude, newShell] = after1;

    // The shell's saved screen comes back above the line, and a fresh shell answers below it.
    const screen = await waitForScreen(page, newShell, RESTORED);
    assert.ok(screen.indexOf('RESTORE-42') < screen.indexOf(RESTORED), `saved screen above the line:\n${screen}`);
    await typeLine(page, newShell, 'echo AGAIN-$((1+1))');
    await waitForScreen(page, newShell, /^AGAIN-2$/m);

    // The agent's command is typed again into its new shell, below its saved screen, which stays.
    const agent = await waitForScreen(page, newClaude, new RegExp(`${RESTORED}[^]*STAND-IN CLAUDE READY`));
    assert.ok(agent.indexOf('claude got: before reload') < agent.indexOf(RESTORED), `saved screen above the line:\n${agent}`);
    assert.equal(typedInto(ctx, newClaude), 'claude\r');
    assert.equal(typedInto(ctx, newShell).startsWith('echo AGAIN'), true, 'nothing typed into the shell before the user');
    await shot(page, 'restored-session');
  });

  // The restored panes are new sessions; the ones the page had before the reload must not run on unseen.
  const previousEnd = async () => {
    assert.ok(previous.length >= 2, `sessions seen before the reload: ${previous.join(' ')}`);
    await waitFor(() => previous.every((pid) => !processAlive(pid)), {
      what: `the sessions from before the reload to end (${previous.join(' ')})`, timeout: 5000,
    });
  };

  it("ends the previous page's sessions on Restore Session", previousEnd);

  it('starts fresh on request: the launcher stays', async () => {
    previous = shellsOf(ctx).map(([pid]) => pid);
    await page.reload();
    await page.getByText('Restore Previous Session?', { exact: true }).waitFor();
    await page.getByRole('button', { name: 'Start Fresh', exact: true }).click();
    await page.getByText('Restore Previous Session?', { exact: true }).waitFor({ state: 'detached' });
    await page.getByPlaceholder('korvel', { exact: true }).waitFor();
    assert.deepEqual(await paneIds(page), []);
  });

  it("ends the previous page's sessions on Start Fresh", previousEnd);

  // A program that held the whole screen is gone after a reload: the pane must come back as a plain shell.
  it('brings a pane that had vi open back as a usable shell with its earlier output', async () => {
    const [shell] = await openFromLauncher(page, { panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, shell, PROMPT);
    await typeLine(page, shell, 'seq 1 100; vi x.txt');
    await waitForScreen(page, shell, /^~\s*$/m);
    await page.keyboard.type('iinside vi');
    await page.keyboard.press('Escape');
    await waitForScreen(page, shell, /^inside vi$/m);

    await page.reload();
    await page.getByRole('button', { name: 'Restore Session', exact: true }).click();
    const [restored] = await waitFor(async () => {
      const ids = await paneIds(page);
      return ids.length === 1 && ids[0] !== shell && ids;
    }, { what: 'the restored pane' });

    // The shell's own screen is back, the line below it, and a new prompt below that; nothing of vi's.
    const screen = await waitForScreen(page, restored, new RegExp(`^100\n(?:\n)?${RESTORED}\n\\$`, 'm'));
    assert.doesNotMatch(screen, /^~\s*$/m, `vi's empty lines are gone:\n${screen}`);
    await shot(page, 'restored-after-vi');

    // No mouse reporting is left on: a click and the wheel send nothing, and the wheel scrolls back.
    const sentBefore = typedInto(ctx, restored);
    await focusPane(page, restored);
    const box = await pane(page, restored).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 8; i++) await page.mouse.wheel(0, -400);
    await waitForScreen(page, restored, /^40$/m);
    await sleep(200);
    assert.equal(typedInto(ctx, restored), sentBefore, 'the click and the wheel typed nothing');

    // Typing reaches the new shell, and the output scrolls the whole screen as usual.
    await typeLine(page, restored, 'echo AFTER-$((40+2))');
    const last = await waitForScreen(page, restored, /^AFTER-42\n\$\s*$/m);
    assert.match(last, /^\$ echo AFTER-\$\(\(40\+2\)\)$/m);
    assert.equal(typedInto(ctx, restored), 'echo AFTER-$((40+2))\r');
    assert.ok(!(await screenText(page, restored)).includes('inside vi'));
  });
});
