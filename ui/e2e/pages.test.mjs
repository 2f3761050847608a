// Every page connected to the server receives every terminal's output. A page that shows no pane of a
// terminal must not hold that terminal's output back: a second tab must not freeze the first one's panes.
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, startKorvel, typeLine, waitForScreen } from './harness.mjs';

describe('two pages on one server', () => {
  let ctx;

  before(async () => {
    ctx = await startKorvel();
  });
  after(() => finish(ctx));

  it('keeps a pane flowing while another page is open', async () => {
    const other = await ctx.context.newPage();
    // A new tab opens the printed address: the token is kept per tab.
    await other.goto(ctx.url);
    await other.getByPlaceholder('korvel', { exact: true }).waitFor();
    const { page } = ctx;
    const [shell] = await openFromLauncher(page, { tiles: ['Shell'] });
    await waitForScreen(page, shell, PROMPT);
    // About 7 MB: past the 4 MiB the core lets a terminal have outstanding before it waits.
    await typeLine(page, shell, 'seq 1 800000; echo FLOOD-DONE-$((1+1))');
    await waitForScreen(page, shell, /^FLOOD-DONE-2$/m, { timeout: 30_000 });
    await other.close();
  });
});
