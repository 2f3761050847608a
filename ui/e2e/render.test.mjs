// How panes draw: a large output arrives whole and in order and its end is on screen, with the DOM renderer
// and with WebGL; a lost WebGL context falls back to the DOM renderer with the screen intact; a pane hidden
// while it prints shows the right screen when shown again.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';

import { PROMPT, finish, openFromLauncher, pane, paneButton, paneIds, screenText, shot, startKorvel, typeLine, waitFor, waitForScreen } from './harness.mjs';

const LINES = Number(process.env.RENDER_LINES || 150_000);

// Before the page's scripts: keeps every pane's output as the page received it, decoded.
function keepOutput() {
  const received = (window.__received = {});
  const head = '{"type":"event","name":"pty://data/';
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        const d = event.data;
        if (typeof d !== 'string' || !d.startsWith(head)) return;
        const id = d.slice(head.length, d.indexOf('"', head.length));
        const p = d.indexOf('"payload":"') + 11;
        received[id] = (received[id] ?? '') + atob(d.slice(p, d.length - 2));
      });
    }
  };
}

const received = (page, id) => page.evaluate((id) => window.__received[id] ?? '', id);

async function waitReceived(page, id, text, timeout = 60_000) {
  try {
    await waitFor(async () => (await received(page, id)).includes(text), { what: `${text} received by ${id}`, timeout, interval: 200 });
  } catch (error) {
    throw new Error(`${error.message}; the last output: ${JSON.stringify((await received(page, id)).slice(-300))}`);
  }
}

// `seq` between two markers the command line itself does not show; what arrived between them must be
// exactly the numbers, each on its line.
async function printNumbers(page, id, lines) {
  await typeLine(page, id, `clear; echo BEGIN_$((1+1)); seq 1 ${lines}; echo END_$((2+2))`);
  await waitReceived(page, id, 'END_4\r\n');
  const text = await received(page, id);
  const body = text.slice(text.lastIndexOf('BEGIN_2\r\n') + 'BEGIN_2\r\n'.length, text.lastIndexOf('END_4\r\n'));
  const want = Array.from({ length: lines }, (_, i) => `${i + 1}\r\n`).join('');
  assert.equal(body.length, want.length, 'every byte arrived');
  assert.ok(body === want, 'in order and unchanged');
}

function assertTail(screen, lines) {
  const rows = screen.split('\n');
  const end = rows.lastIndexOf('END_4');
  assert.ok(end > 10, `the end is on screen:\n${screen}`);
  for (let k = 1; k <= 10; k++) assert.equal(rows[end - k], String(lines - k + 1), 'the last lines, in order');
  assert.match(rows.slice(end + 1).join('\n'), PROMPT);
}

const renderer = (page, id) => pane(page, id).locator('.terminal-surface').getAttribute('data-renderer');

describe('panes drawn by the DOM renderer', () => {
  let ctx;
  let page;
  let ids;

  before(async () => {
    ctx = await startKorvel();
    page = ctx.page;
    await page.addInitScript(keepOutput);
    await page.reload();
    await openFromLauncher(page, { tiles: ['Shell'] });
    await page.keyboard.press('Control+Shift+D');
    ids = await waitFor(async () => {
      const all = await paneIds(page);
      return all.length === 2 && all;
    }, { what: 'two panes' });
    for (const id of ids) await waitForScreen(page, id, PROMPT);
  });
  after(() => finish(ctx));

  it('shows a flood whole, in order, and its end on screen', async () => {
    const [a] = ids;
    assert.equal(await renderer(page, a), 'dom');
    await printNumbers(page, a, LINES);
    await waitForScreen(page, a, /^END_4\n\$$/m);
    assertTail(await screenText(page, a), LINES);
  });

  it('shows a pane hidden while it printed with its screen right', async () => {
    const [a, b] = ids;
    await typeLine(page, b, `clear; sleep 1; seq 1 ${LINES}; echo END_$((2+2))`);
    await paneButton(page, a, 'Maximize terminal').click();
    await waitReceived(page, b, 'END_4\r\n');
    await paneButton(page, a, 'Restore terminal').click();
    // Drawn as soon as it is shown: a frame or two, not another flood's worth of waiting.
    await waitForScreen(page, b, /^END_4\n\$$/m, { timeout: 1000 });
    assertTail(await screenText(page, b), LINES);
    await shot(page, 'render-hidden-shown');
  });
});

describe('panes drawn with WebGL', () => {
  let ctx;
  let page;
  let id;

  before(async () => {
    ctx = await startKorvel({ webgl: true });
    page = ctx.page;
    await page.addInitScript(keepOutput);
    // SwiftShader is a software rasteriser, where the DOM renderer is the default.
    await page.addInitScript(() => localStorage.setItem('korvel.terminalRenderer', 'webgl'));
    await page.reload();
    [id] = await openFromLauncher(page, { tiles: ['Shell'] });
    await waitFor(async () => (await renderer(page, id)) === 'webgl', { what: 'the WebGL renderer' });
    await waitReceived(page, id, '$ ', 10_000);
  });
  after(() => finish(ctx));

  it('shows a flood whole and in order, and keeps the screen when the context is lost', async () => {
    await printNumbers(page, id, LINES);
    assert.equal(await pane(page, id).locator('.xterm-rows').count(), 0, 'no DOM rows while WebGL draws');
    await shot(page, 'render-webgl');
    await page.evaluate((id) => {
      // The addon draws some layers on 2D canvases beside its WebGL one.
      const canvases = [...document.querySelectorAll(`[data-terminal-id="${id}"] canvas`)];
      const gl = canvases.map((c) => c.getContext('webgl2')).find(Boolean);
      gl.getExtension('WEBGL_lose_context').loseContext();
    }, id);
    // The addon gives the context three seconds to come back before it gives up.
    await waitFor(async () => (await renderer(page, id)) === 'dom', { what: 'the DOM renderer', timeout: 10_000 });
    await waitForScreen(page, id, /^END_4\n\$$/m, { timeout: 2000 });
    assertTail(await screenText(page, id), LINES);
    await typeLine(page, id, 'echo after-$((3+4))');
    await waitForScreen(page, id, /^after-7$/m);
    await shot(page, 'render-webgl-lost');
  });
});
