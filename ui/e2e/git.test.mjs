// The git panel over a real repository with a local bare remote, worked as a user would: stage, unstage,
// discard, commit under a new author, review and confirm a push, pull a fast-forward, stop tracking a
// folder, and read a merge commit's diff.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { finish, openFromLauncher, shot, startKorvel, waitFor } from './harness.mjs';

describe('git panel', () => {
  let ctx;
  let page;
  let panel;
  let repo;
  let bare;
  let gitEnv;

  // Git as the test's own hand (fixtures and checks), with an identity of its own that the panel's
  // repository does not get.
  const git = (cwd, ...args) =>
    execFileSync('git', args, { cwd, env: gitEnv, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();
  const write = (dir, path, text) => {
    mkdirSync(join(dir, path, '..'), { recursive: true });
    writeFileSync(join(dir, path), text);
  };

  const button = (name) => panel.getByRole('button', { name, exact: true });
  const row = (path) => panel.locator(`li.git-row[data-path="${path}"]`);
  const errorLine = () => panel.locator('.git-error');
  // The changes lists by title without their count: { 'Staged Changes': [...], Changes: [...] }.
  const lists = () =>
    panel.evaluate((root) =>
      Object.fromEntries(
        [...root.querySelectorAll('.git-section')].map((s) => [
          s.querySelector('.git-section-title').textContent.replace(/ \(\d+\)$/, ''),
          [...s.querySelectorAll('li.git-row')].map((e) => e.dataset.path),
        ]),
      ),
    );
  const waitForPaths = async (title, expected) => {
    let seen;
    try {
      await waitFor(async () => JSON.stringify((seen = await lists())[title] ?? []) === JSON.stringify(expected), {
        what: `${title} to list ${expected.join(', ')}`,
      });
    } catch (error) {
      throw new Error(`${error.message}; lists ${JSON.stringify(seen)}`);
    }
  };

  before(async () => {
    ctx = await startKorvel({ viewport: { width: 1400, height: 900 } });
    page = ctx.page;
    gitEnv = {
      PATH: process.env.PATH,
      HOME: join(ctx.root, 'test-git-home'),
      GIT_CONFIG_NOSYSTEM: '1',
      GIT_AUTHOR_NAME: 'Remote Dev',
      GIT_AUTHOR_EMAIL: 'remote@example.com',
      GIT_COMMITTER_NAME: 'Remote Dev',
      GIT_COMMITTER_EMAIL: 'remote@example.com',
    };
    mkdirSync(gitEnv.HOME);

    // A remote whose history holds a merge, and a clone of it on the Desktop.
    bare = join(ctx.root, 'remote.git');
    const seed = join(ctx.root, 'seed');
    git(ctx.root, 'init', '-q', '--bare', '-b', 'main', bare);
    git(ctx.root, 'init', '-q', '-b', 'main', seed);
    write(seed, 'README.md', '# Demo\n');
    write(seed, 'src/app.js', 'console.log("one");\n');
    write(seed, 'docs/guide.md', 'Guide\n');
    write(seed, 'docs/api/index.md', 'API\n');
    git(seed, 'add', '-A');
    git(seed, 'commit', '-q', '-m', 'Initial layout');
    git(seed, 'checkout', '-q', '-b', 'feature');
    write(seed, 'src/feature.js', 'export const feature = 1;\nexport const more = 2;\n');
    git(seed, 'add', '-A');
    git(seed, 'commit', '-q', '-m', 'Add the feature');
    git(seed, 'checkout', '-q', 'main');
    write(seed, 'README.md', '# Demo\n\nNow with a feature.\n');
    git(seed, 'commit', '-q', '-am', 'Describe the feature');
    git(seed, 'merge', '-q', '--no-ff', '-m', "Merge branch 'feature'", 'feature');
    git(seed, 'push', '-q', bare, 'main');
    repo = join(ctx.desktop, 'repo-e2e');
    git(ctx.root, 'clone', '-q', bare, repo);

    await page.getByRole('button', { name: 'Open', exact: true }).waitFor();
    await openFromLauncher(page, { folder: 'repo-e2e', panes: 1, tiles: ['Shell'] });
    await page.getByTitle('Open Git panel', { exact: true }).click();
    panel = page.locator('.git-panel');
    await panel.waitFor();
  });
  after(() => finish(ctx));

  it('shows a clean clone as up to date, and says so when there is nothing to push', async () => {
    await panel.getByText('No changes', { exact: true }).waitFor();
    await panel.locator('.git-branch-name', { hasText: 'main' }).waitFor();
    await panel.getByText('Up to date', { exact: true }).waitFor();
    await button('Review Push').click();
    await errorLine().getByText('No outgoing commits to push.', { exact: true }).waitFor();
    assert.equal(await panel.getByText('Outgoing Commits', { exact: true }).count(), 0, 'no preview opens');
  });

  it('stages, unstages and discards single files; an untracked file has no discard', async () => {
    write(repo, 'README.md', '# Demo, edited\n');
    write(repo, 'src/app.js', 'console.log("changed");\n');
    write(repo, 'notes/todo.txt', 'todo\n');
    await button('Refresh').click();
    await waitForPaths('Changes', ['README.md', 'notes/todo.txt', 'src/app.js']);
    assert.equal(await page.locator('.git-tab.active .git-badge').textContent(), '3');
    assert.equal(await row('notes/todo.txt').getByTitle('Discard changes').count(), 0);
    assert.equal(await row('README.md').locator('.git-letter').textContent(), 'M');
    assert.equal(await row('notes/todo.txt').locator('.git-letter').textContent(), 'U');

    await row('README.md').getByTitle('Stage').click();
    await waitForPaths('Staged Changes', ['README.md']);
    await waitForPaths('Changes', ['notes/todo.txt', 'src/app.js']);
    await shot(page, 'git-staged');
    await row('README.md').getByTitle('Unstage').click();
    await waitForPaths('Changes', ['README.md', 'notes/todo.txt', 'src/app.js']);
    assert.equal(git(repo, 'diff', '--cached', '--name-only'), '');

    // Discard asks first; cancelling changes nothing.
    await row('src/app.js').getByTitle('Discard changes').click();
    const dialog = page.getByRole('dialog', { name: 'Discard changes?' });
    await dialog.getByText('Discard changes in src/app.js?', { exact: true }).waitFor();
    await shot(page, 'git-discard-question');
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(readFileSync(join(repo, 'src/app.js'), 'utf8'), 'console.log("changed");\n');
    await row('src/app.js').getByTitle('Discard changes').click();
    await dialog.getByRole('button', { name: 'Discard' }).click();
    await waitForPaths('Changes', ['README.md', 'notes/todo.txt']);
    assert.equal(readFileSync(join(repo, 'src/app.js'), 'utf8'), 'console.log("one");\n');
  });

  it('asks for an author before the first commit, then commits with Ctrl+Enter', async () => {
    await row('README.md').getByTitle('Stage').click();
    await waitForPaths('Staged Changes', ['README.md']);
    const author = panel.locator('.git-identity');
    await author.getByText('Git author required').waitFor();
    const message = panel.getByPlaceholder('Commit message');
    await message.fill('Edit the readme');
    assert.equal(await button('Commit (1)').isDisabled(), true, 'no commit without an author');
    await shot(page, 'git-author-required');
    await author.getByPlaceholder('Name').fill('Panel User');
    assert.equal(await author.getByRole('button', { name: 'Save Author' }).isDisabled(), true);
    await author.getByPlaceholder('Email').fill('panel@example.com');
    await author.getByRole('button', { name: 'Save Author' }).click();
    await author.waitFor({ state: 'detached' });
    assert.equal(git(repo, 'config', '--local', 'user.email'), 'panel@example.com');

    await waitFor(async () => !(await button('Commit (1)').isDisabled()), { what: 'the commit button' });
    await message.press('Control+Enter');
    // The unstaged file was listed before the commit too: what shows the commit done is the box going away
    // with the last staged file.
    await message.waitFor({ state: 'detached' });
    await waitForPaths('Changes', ['notes/todo.txt']);
    assert.equal(git(repo, 'log', '-1', '--format=%s|%an|%ae'), 'Edit the readme|Panel User|panel@example.com');
    await panel.getByText('1 outgoing', { exact: true }).waitFor();
  });

  it('reviews two outgoing commits and pushes them', async () => {
    await row('notes/todo.txt').getByTitle('Stage').click();
    await panel.getByPlaceholder('Commit message').fill('Add notes\n\nWith a body.');
    await button('Commit (1)').click();
    await panel.getByText('No changes', { exact: true }).waitFor();
    await panel.getByText('2 outgoing', { exact: true }).waitFor();
    await panel.locator('.git-branch-line', { hasText: '↑2' }).waitFor();

    await button('Review Push (2)').click();
    const preview = panel.getByRole('region', { name: 'Outgoing Commits' });
    await preview.getByText('2 commits to origin', { exact: true }).waitFor();
    const rows = await preview.locator('.git-push-row .git-push-message').allTextContents();
    assert.deepEqual(rows, ['Add notes', 'Edit the readme']);
    await shot(page, 'git-push-preview');
    await preview.getByRole('button', { name: 'Confirm Push' }).click();
    await preview.waitFor({ state: 'detached' });
    await panel.getByText('Up to date', { exact: true }).waitFor();
    assert.equal(git(bare, 'log', '-1', '--format=%s', 'main'), 'Add notes');
    assert.equal(await errorLine().count(), 0);
  });

  it('pulls a fast-forward', async () => {
    const other = join(ctx.root, 'other');
    git(ctx.root, 'clone', '-q', bare, other);
    write(other, 'CHANGELOG.md', 'Pulled in\n');
    git(other, 'add', '-A');
    git(other, 'commit', '-q', '-m', 'From elsewhere');
    git(other, 'push', '-q', 'origin', 'main');

    await button('Pull').click();
    await waitFor(() => existsSync(join(repo, 'CHANGELOG.md')), { what: 'the pulled file' });
    assert.equal(git(repo, 'log', '-1', '--format=%s'), 'From elsewhere');
    await panel.getByText('No changes', { exact: true }).waitFor();
    assert.equal(await errorLine().count(), 0);
  });

  it('stops tracking a folder through the removal dialog', async () => {
    await panel.getByRole('tab', { name: 'Files' }).click();
    await row('docs').waitFor();
    await panel.getByPlaceholder('Filter tracked files').fill('DOCS/A');
    await waitFor(async () => (await panel.locator('li.git-row').count()) === 2, { what: 'the filtered list' });
    assert.deepEqual(await panel.locator('li.git-row').evaluateAll((els) => els.map((e) => e.dataset.path)), ['docs/api', 'docs/api/index.md']);
    await panel.getByPlaceholder('Filter tracked files').fill('nothing-like-this');
    await panel.getByText('No matching tracked files', { exact: true }).waitFor();
    await panel.getByPlaceholder('Filter tracked files').fill('docs');

    await row('docs').getByTitle('Remove folder from repository').click();
    const dialog = page.getByRole('dialog', { name: 'Remove Folder From Repository?' });
    await dialog.getByText('This stages the path for removal from Git. The local folder stays on disk.').waitFor();
    await dialog.getByText('Commit and push when you are ready to remove it from the remote repository.').waitFor();
    await shot(page, 'git-remove-folder');
    await dialog.getByRole('button', { name: 'Remove From Git' }).click();
    await dialog.waitFor({ state: 'detached' });
    await panel.getByRole('tab', { name: 'Changes', selected: true }).waitFor();
    // Gone from the index, still on disk: each file is a staged deletion and an untracked file at once.
    await waitForPaths('Staged Changes', ['docs/api/index.md', 'docs/guide.md']);
    assert.ok(existsSync(join(repo, 'docs/guide.md')));
    assert.equal(git(repo, 'diff', '--cached', '--name-status'), 'D\tdocs/api/index.md\nD\tdocs/guide.md');
  });

  it('draws the history with its merge and shows a merge commit\'s diff', async () => {
    await panel.getByRole('tab', { name: 'History' }).click();
    const merge = panel.locator('.git-commit-row', { hasText: "Merge branch 'feature'" });
    await merge.waitFor();
    assert.equal(await merge.locator('svg.git-graph.merge .git-graph-merge').count(), 1);
    assert.equal(await panel.locator('.git-commit-row svg.merge').count(), 1, 'one merge in the history');
    const first = panel.locator('.git-commit-row').first();
    assert.equal(await first.locator('.git-graph-line').count(), 1, 'the newest row has no line up');
    assert.match(await first.textContent(), /just now|m ago/);
    await shot(page, 'git-history');

    await merge.click();
    const detail = page.getByRole('dialog', { name: 'Commit details' });
    await detail.getByText('Files (1)').waitFor();
    // A merge shows what it brought against its first parent.
    await detail.locator('.git-detail-file.selected', { hasText: 'src/feature.js' }).waitFor();
    const added = await detail.locator('.git-diff-row.added .git-diff-text').allTextContents();
    assert.deepEqual(added, ['export const feature = 1;', 'export const more = 2;']);
    assert.deepEqual(await detail.locator('.git-diff-row.added .git-diff-number').allTextContents(), ['1', '2']);
    await detail.getByText('Remote Dev <remote@example.com>').waitFor();
    await shot(page, 'git-commit-detail');
    await detail.getByTitle('Close commit details').click();
    await detail.waitFor({ state: 'detached' });
  });

  it('shows the core\'s own text when a write fails, and keeps the lists', async () => {
    await panel.getByRole('tab', { name: 'Changes' }).click();
    write(repo, 'late.txt', 'late\n');
    await button('Refresh').click();
    await row('late.txt').waitFor();
    // Another git (an agent's, say) holds the index.
    writeFileSync(join(repo, '.git', 'index.lock'), '');
    await row('late.txt').getByTitle('Stage').click();
    await errorLine().waitFor();
    assert.match(await errorLine().textContent(), /^Failed to write index: .*code=Locked \(-14\)$/);
    await row('late.txt').waitFor();
    rmSync(join(repo, '.git', 'index.lock'));
    await row('late.txt').getByTitle('Stage').click();
    await waitForPaths('Staged Changes', ['docs/api/index.md', 'docs/guide.md', 'late.txt']);
  });

  it('fills the frame when maximized', async () => {
    await panel.getByTitle('Maximize Git panel').click();
    await panel.getByTitle('Restore Git panel').waitFor();
    const box = await panel.boundingBox();
    assert.ok(box.width > 900, `maximized width ${box.width}`);
    await panel.getByRole('tab', { name: 'Changes' }).click();
    await shot(page, 'git-maximized');
    // The light theme dresses it too; a merge's detail uses the room beside its file list.
    await page.getByRole('button', { name: 'Switch theme to Paper' }).click();
    await panel.getByRole('tab', { name: 'History' }).click();
    await panel.locator('.git-commit-row', { hasText: "Merge branch 'feature'" }).click();
    await page.locator('.git-diff-row.added').first().waitFor();
    await shot(page, 'git-maximized-detail-paper');
    await page.getByTitle('Close commit details').click();
    await page.getByRole('button', { name: 'Switch theme to Midnight' }).click();
    await panel.getByTitle('Restore Git panel').click();
    await panel.getByTitle('Maximize Git panel').waitFor();
  });
});
