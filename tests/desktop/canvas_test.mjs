// A canvas's browser card in the real desktop window under Xvfb: its native web view lies over the card's
// body, follows the card and the view, steps aside while the card is dragged or the settings dialog is open,
// and comes back in place.
//   bash tests/desktop/run.sh build/korvel ARTIFACTS canvas_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from './webdriver.mjs';

const binary = resolve(process.env.KORVEL_BINARY ?? 'build/korvel');
const artifacts = resolve(process.env.KORVEL_ARTIFACTS ?? 'build/artifacts/desktop');
const { home, env: base } = automationHome('korvel-canvas-');
const env = { ...base, KORVEL_APP_ID: `ai.korvel.canvas.p${process.pid}`, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
const ENTER = '\uE007';
const HIDDEN = [-10000, -10000, 1, 1];

let driver;
let site;
const served = [];

const invoke = (cmd, args) => driver.invokeCommand(cmd, args);
const element = (css) => driver.element(css);
const click = (css) => driver.click(css);
const type = (css, text) => driver.type(css, text);

// The centre of an element in the window's coordinates.
async function centre(css) {
  const r = await driver.execute('const b = document.querySelector(args[0]).getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];', [css]);
  return r.value.map(Math.round);
}

async function pointer(steps) {
  await driver.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: steps }] });
}

const move = (x, y, duration = 0) => ({ type: 'pointerMove', origin: 'viewport', x, y, duration });
const down = (button = 0) => ({ type: 'pointerDown', button });
const up = (button = 0) => ({ type: 'pointerUp', button });

const canvasViews = async () =>
  (await invoke('plugin:webview|get_all_webviews')).value.map((v) => v.label).filter((l) => l.startsWith('kv-canvas-browser-'));

async function placeOf(label) {
  const [pos, size] = await Promise.all([
    invoke('plugin:webview|webview_position', { label }),
    invoke('plugin:webview|webview_size', { label }),
  ]);
  return [pos.value.x, pos.value.y, size.value.width, size.value.height];
}

// The card body's box on screen, as far as it lies inside the canvas surface.
async function bodyRect() {
  const r = await driver.execute(`const b = document.querySelector('.browser-card-body').getBoundingClientRect();
    const s = document.querySelector('.canvas-workspace.visible .canvas-surface').getBoundingClientRect();
    const l = Math.round(Math.max(b.left, s.left)), t = Math.round(Math.max(b.top, s.top));
    return [l, t, Math.round(Math.min(b.right, s.right)) - l, Math.round(Math.min(b.bottom, s.bottom)) - t];`);
  return r.value;
}

async function waitForPlace(label, expected, what) {
  let seen;
  await waitFor(what, async () => {
    seen = await placeOf(label);
    return JSON.stringify(seen) === JSON.stringify(expected);
  }).catch((error) => {
    throw new Error(`${error.message}; seen ${JSON.stringify(seen)}, wanted ${JSON.stringify(expected)}`);
  });
}

function screenshot(name) {
  spawnSync('import', ['-window', 'root', join(artifacts, `${name}.png`)], { timeout: 10000 });
}

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  site = createServer((req, res) => {
    served.push(req.url);
    res.setHeader('content-type', 'text/html');
    res.end('<!doctype html><title>card</title><body style="margin:0;background:#5dade2;font:28px sans-serif"><h1 style="margin:20px">Canvas card page</h1>');
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  mkdirSync(join(home, 'Desktop', 'web'), { recursive: true });

  driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value);
  await click('.mode-buttons button[role="radio"]:nth-child(2)');
  await type('input[aria-label="Workspace folder"]', 'web');
  await click('button[title^="Shell: "]');
  await click('button.launcher-open');
  await element('.canvas-workspace.visible [data-card-kind="terminal"]');
});

after(async () => {
  await driver?.stop();
  site?.close();
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a web process of the ended program may still be writing its cache; the folder is temporary
  }
});

test('a browser card: its native view follows the card, hides while it moves or the settings cover it', async () => {
  // A browser card from the surface's menu, to the left of the shell's card.
  // (WebKitWebDriver's right button brings no context menu event: the test sends the event itself.)
  await driver.execute(`const s = document.querySelector('.canvas-workspace.visible .canvas-surface');
    const b = s.getBoundingClientRect();
    s.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: b.left + b.width / 2 - 150, clientY: b.top + b.height / 2 + 60 }));
    return true;`);
  await click('.canvas-menu button:last-child');
  const [label] = await waitFor('the card\'s view', async () => (await canvasViews()).length === 1 && canvasViews());
  await type('input[aria-label="Browser address"]', `127.0.0.1:${site.address().port}/card${ENTER}`);
  const [view] = await waitFor('a new view for the address', async () => {
    const views = await canvasViews();
    return views.length === 1 && views[0] !== label && views;
  });
  await waitFor('the page served', () => served.includes('/card'));
  await waitForPlace(view, await bodyRect(), 'the view over the card body');
  await new Promise((r) => setTimeout(r, 300)); // for the window to draw the page around it
  screenshot('canvas-browser-card');

  // Dragged by its header: hidden, a placeholder in the card, while the pointer is down; in place after.
  const [hx, hy] = await centre('.browser-card .canvas-card-header');
  await pointer([move(hx, hy), down(), move(hx + 30, hy + 20, 100), move(hx + 90, hy + 50, 100)]);
  await waitForPlace(view, HIDDEN, 'hidden while dragged');
  await element('.browser-card-placeholder');
  screenshot('canvas-browser-card-dragged');
  await pointer([up()]);
  const dropped = await bodyRect();
  await waitForPlace(view, dropped, 'back over the body where the card was dropped');

  // A pan moves it with the card.
  const [ex, ey] = await centre('.canvas-workspace.visible .canvas-toolbar');
  await pointer([move(ex, ey + 60), down(), move(ex + 40, ey + 100, 100), move(ex + 80, ey + 140, 100), up()]);
  const panned = await bodyRect();
  assert.notDeepEqual(panned, dropped);
  await waitForPlace(view, panned, 'following the panned view');

  // The settings dialog covers the frame: the view hides and comes back in place when it closes.
  await click('.sidebar-foot button.sidebar-button');
  await element('[role="dialog"]');
  await waitForPlace(view, HIDDEN, 'hidden under the settings dialog');
  screenshot('canvas-browser-card-under-settings');
  await click('button[aria-label="Close settings"]');
  await waitForPlace(view, panned, 'back in place after the settings dialog');

  // Closing the card closes its view.
  await click('.browser-card button[aria-label="Close browser"]');
  await waitFor('no view left', async () => (await canvasViews()).length === 0);
});
