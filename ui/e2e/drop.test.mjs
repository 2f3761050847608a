// Files dropped onto a pane by the page are saved by the core and their paths typed at the prompt.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, pane, startKorvel, typedInto, waitFor, waitForScreen } from './harness.mjs';

describe('file drop', () => {
  let ctx;
  let page;
  let shell;

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    [shell] = await openFromLauncher(page, { tiles: ['Shell'] });
    await waitForScreen(page, shell, PROMPT);
  });
  after(() => finish(ctx));

  it('saves each dropped file and types the quoted paths into the pane', async () => {
    const files = [
      { name: 'my notes.txt', saved: 'my notes.txt', bytes: [...Buffer.from('hello drop\n')] },
      { name: 'a:b?.txt', saved: 'a_b_.txt', bytes: [0, 1, 2, 200, 255] },
    ];
    const target = pane(page, shell).locator('.xterm-screen');
    const dataTransfer = await page.evaluateHandle((files) => {
      const dt = new DataTransfer();
      for (const f of files) dt.items.add(new File([new Uint8Array(f.bytes)], f.name));
      return dt;
    }, files);
    await target.dispatchEvent('dragenter', { dataTransfer });
    await target.dispatchEvent('dragover', { dataTransfer });
    await pane(page, shell).getByText('Drop to insert path', { exact: true }).waitFor();
    await target.dispatchEvent('drop', { dataTransfer });

    const drops = join(ctx.runtime, 'korvel-drops');
    const expected = `"${join(drops, files[0].saved)}" ${join(drops, files[1].saved)} `;
    await waitFor(() => typedInto(ctx, shell) === expected, { what: `the typed paths ${expected}`, timeout: 5000 })
      .catch(() => assert.equal(typedInto(ctx, shell), expected));
    for (const f of files) assert.deepEqual([...readFileSync(join(drops, f.saved))], f.bytes, `saved bytes of ${f.name}`);
    await waitForScreen(page, shell, `$ "${join(drops, 'my notes.txt')}"`);
    await pane(page, shell).getByText('Drop to insert path', { exact: true }).waitFor({ state: 'hidden' });
  });
});
