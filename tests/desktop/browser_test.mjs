// The browser panel's native tabs, the child views' lockdown, and pop-out windows, in the real desktop window
// under Xvfb driven through WebKitWebDriver. The pages the tabs show come from a server of the test's own on
// 127.0.0.1; each reports what it could do.
//   bash tests/desktop/run.sh build/korvel ARTIFACTS browser_test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from './webdriver.mjs';

const binary = resolve(process.env.KORVEL_BINARY ?? 'build/korvel');
const artifacts = resolve(process.env.KORVEL_ARTIFACTS ?? 'build/artifacts/desktop');
const { home, env: base } = automationHome('korvel-browser-');
const env = { ...base, KORVEL_APP_ID: `ai.korvel.browser.p${process.pid}`, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };

let driver;
let site;
let siteUrl;
let mainHandle;
const reports = [];
const requests = [];

const ENTER = '\uE007';

const invoke = (cmd, args) => driver.invokeCommand(cmd, args);
const element = (css) => driver.element(css);
const click = (css) => driver.click(css);
const type = (css, text) => driver.type(css, text);

const count = async (css) => (await driver.execute('return document.querySelectorAll(args[0]).length;', [css])).value;

// The browser panel's native views, by label.
const tabViews = async () =>
  (await invoke('plugin:webview|get_all_webviews')).value.map((v) => v.label).filter((l) => l.startsWith('kv-browser-'));

async function placeOf(label) {
  const [pos, size] = await Promise.all([
    invoke('plugin:webview|webview_position', { label }),
    invoke('plugin:webview|webview_size', { label }),
  ]);
  return [pos.value.x, pos.value.y, size.value.width, size.value.height];
}

async function viewportRect() {
  const r = await driver.execute(`const b = document.querySelector('.bp-viewport').getBoundingClientRect();
    return [Math.round(b.left), Math.round(b.top), Math.max(1, Math.round(b.width)), Math.max(1, Math.round(b.height))];`);
  return r.value;
}

const HIDDEN = [-10000, -10000, 1, 1];

async function waitForPlaces(expected, what) {
  let seen;
  await waitFor(what, async () => {
    seen = {};
    for (const [label, place] of Object.entries(expected)) seen[label] = await placeOf(label);
    return Object.entries(expected).every(([label, place]) => JSON.stringify(seen[label]) === JSON.stringify(place));
  }).catch((error) => {
    throw new Error(`${error.message}; seen ${JSON.stringify(seen)}`);
  });
}

function screenshot(name, window = 'root') {
  spawnSync('import', ['-window', window, join(artifacts, `${name}.png`)], { timeout: 10000 });
}

// The X window of a pop-out, by its size (its title holds a character X's plain window names cannot).
function windowOfSize(width, height) {
  const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) .*: \(.*\)\s+(\d+)x(\d+)\+/gm)]
    .filter((m) => Number(m[2]) === width && Number(m[3]) === height)
    .map((m) => m[1]);
  if (ids.length !== 1) throw new Error(`windows of ${width}x${height}: ${ids.join(' ')}`);
  return ids[0];
}

// Mean brightness (0..1) of a window, from a screenshot of it.
function brightness(id) {
  const file = join(artifacts, `brightness-${id}.png`);
  spawnSync('import', ['-window', id, file], { timeout: 10000 });
  return Number(execFileSync('convert', [file, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' }));
}

async function switchTo(handle) {
  await driver.cmd('POST', '/window', { handle });
}

// Runs `fn` in the pop-out labelled by its title, then comes back to the main window.
async function inPopOut(title, fn) {
  // A new window's page may still be loading: its title is set once it runs.
  const handle = await waitFor(`a window titled ${title}`, async () => {
    for (const h of (await driver.cmd('GET', '/window/handles')).filter((h) => h !== mainHandle)) {
      await switchTo(h);
      const found = (await driver.cmd('GET', '/title')) === title;
      await switchTo(mainHandle);
      if (found) return h;
    }
    return null;
  }, { timeoutMs: 15000, everyMs: 300 });
  await switchTo(handle);
  try {
    return await fn();
  } finally {
    await switchTo(mainHandle);
  }
}

function filesUnder(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    try {
      if (statSync(path).isDirectory()) out.push(...filesUnder(path));
      else out.push(path);
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  site = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    requests.push(url.pathname);
    if (url.pathname === '/report') {
      reports.push(url.searchParams.get('r'));
      res.end('ok');
      return;
    }
    if (url.pathname === '/payload.bin') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-disposition': 'attachment; filename="payload.bin"' });
      res.end(Buffer.alloc(4096, 7));
      return;
    }
    res.setHeader('content-type', 'text/html');
    const name = url.pathname.slice(1) || 'home';
    // Every page says whether it found the bridge; /probe also tries Korvel's page, a local file and a download.
    res.end(`<!doctype html><title>${name}</title><body style="margin:0;background:#f4d03f;font:28px sans-serif">
      <h1 style="margin:20px">Page ${name}</h1><script>
      const report = (r) => fetch('/report?r=' + encodeURIComponent('${name}:' + r));
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvel;
      if (!h) report(window.__korvelBridge ? 'bridge-object' : 'no-handler');
      else h.postMessage(JSON.stringify({ type: 'invoke', cmd: 'pty_spawn', args: { options: { id: 'stranger', shell: '/bin/sh' } } }))
        .then((v) => report('answered:' + v), (e) => report('rejected:' + e));
      if ('${name}' === 'probe') {
        const img = new Image();
        img.onload = () => report('asset-loaded');
        img.onerror = () => report('asset-refused');
        img.src = 'korvel-app://localhost/korvel-icon.png';
        const a = document.createElement('a');
        a.href = '/payload.bin'; a.download = 'payload.bin'; document.body.append(a); a.click();
        setTimeout(() => { location.href = ${JSON.stringify('korvel-app://localhost/')}; }, 300);
        setTimeout(() => { location.href = 'file:///etc/hostname'; }, 600);
        setTimeout(() => report('still-here:' + location.href), 1500);
      }
    </script>`);
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  siteUrl = `http://127.0.0.1:${site.address().port}/`;

  // The workspace: a git repository on the Desktop, and a memory note for the pop-out to send.
  const repo = join(home, 'Desktop', 'web');
  mkdirSync(repo, { recursive: true });
  execFileSync('git', ['init', '-q', '-b', 'main', repo]);
  writeFileSync(join(repo, 'index.html'), '<h1>web</h1>\n');
  execFileSync('git', ['-c', 'user.name=T', '-c', 'user.email=t@example.com', 'commit', '-q', '--allow-empty', '-m', 'start'], { cwd: repo });
  mkdirSync(join(home, 'Desktop', 'other'), { recursive: true });
  mkdirSync(join(home, '.korvel', 'memory', 'web'), { recursive: true });
  writeFileSync(join(home, '.korvel', 'memory', 'web', 'handoff.md'), '# Handoff\n\nnote-from-the-popout\n');

  driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation']);
  mainHandle = await driver.cmd('GET', '/window');
  // Room for every toolbar toggle beside an open side panel.
  await driver.cmd('POST', '/window/rect', { width: 1600, height: 1000 });
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value);
  await driver.execute(`window.__seen = []; window.__korvelBridge.subscribe((name, payload) => window.__seen.push([name, payload])); return true;`);

  await type('input[aria-label="Workspace folder"]', 'web');
  await click('button[title^="Shell: "]');
  await click('button.launcher-open');
  await element('button[title="Open browser panel"]');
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

test('the browser panel: one native view per tab over the viewport, hidden when not selected or covered', async () => {
  await click('button[title="Open browser panel"]');
  const [first] = await waitFor('the first tab view', async () => (await tabViews()).length === 1 && tabViews());
  await waitForPlaces({ [first]: await viewportRect() }, 'the first view over the viewport');

  await type('input[aria-label="Browser address"]', `127.0.0.1:${site.address().port}/one${ENTER}`);
  const [one] = await waitFor('a new view for the address', async () => {
    const views = await tabViews();
    return views.length === 1 && views[0] !== first && views;
  });
  await waitFor('the page in the tab', () => reports.includes('one:no-handler'));
  assert.deepEqual((await driver.execute("return [...document.querySelectorAll('.bp-tab-title')].map((e) => e.textContent);")).value, ['127.0.0.1']);

  await click('button[aria-label="New browser tab"]');
  await type('input[aria-label="Browser address"]', `${siteUrl}two${ENTER}`);
  await waitFor('the second page', () => reports.includes('two:no-handler'));
  const views = await tabViews();
  assert.equal(views.length, 2);
  const two = views.find((v) => v !== one);
  const rect = await viewportRect();
  await waitForPlaces({ [one]: HIDDEN, [two]: rect }, 'the second tab shown, the first hidden');
  screenshot('browser-panel-second-tab');

  await click('.bp-tab:first-child');
  await waitForPlaces({ [one]: rect, [two]: HIDDEN }, 'the first tab shown again');

  // The settings dialog covers the frame: every view hides, and comes back in place when it closes.
  await click('.sidebar-foot button.sidebar-button');
  await element('[role="dialog"]');
  await waitForPlaces({ [one]: HIDDEN, [two]: HIDDEN }, 'every view hidden under the settings dialog');
  screenshot('browser-panel-under-settings');
  await click('button[aria-label="Close settings"]');
  await waitForPlaces({ [one]: rect, [two]: HIDDEN }, 'the selected view back after the dialog');
  screenshot('browser-panel');

  // Closing a tab closes its view; closing the browser closes the rest.
  await click('.bp-tab:first-child .bp-tab-close');
  await waitFor('the first view closed', async () => JSON.stringify(await tabViews()) === JSON.stringify([two]));
  await waitForPlaces({ [two]: rect }, 'the remaining tab shown');
  await click('button[aria-label="Close browser"]');
  await waitFor('no views left', async () => (await tabViews()).length === 0);
  assert.equal(await count('.bp-panel'), 0);
});

test('child views: their own context, no Korvel page, no local files, no downloads, no bridge', async () => {
  for (const url of ['file:///etc/hostname', 'korvel-app://localhost/']) {
    assert.deepEqual(
      await invoke('plugin:webview|create_webview', { options: { label: 'probe-refused', url, x: 0, y: 0, width: 10, height: 10 } }),
      { ok: false, error: `a browser view cannot open ${url}` },
    );
  }
  assert.deepEqual(
    await invoke('plugin:webview|create_webview', { options: { label: 'probe', url: `${siteUrl}probe`, x: 300, y: 120, width: 600, height: 400 } }),
    { ok: true, value: null },
  );
  await waitFor('the probe to finish', () => reports.some((r) => r.startsWith('probe:still-here:')), { timeoutMs: 15000 });
  assert.ok(reports.includes('probe:no-handler'), reports.join(' '));
  // Korvel's page is not even reachable as an image from a tab's context.
  assert.ok(reports.includes('probe:asset-refused'), reports.join(' '));
  assert.ok(reports.includes(`probe:still-here:${siteUrl}probe`), reports.join(' '));
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(filesUnder(home).filter((f) => f.includes('payload')), [], 'nothing was downloaded');

  // A plain navigation to a download is refused as well.
  assert.deepEqual(await invoke('plugin:webview|webview_close', { label: 'probe' }), { ok: true, value: null });
  assert.deepEqual(
    await invoke('plugin:webview|create_webview', { options: { label: 'probe-download', url: `${siteUrl}payload.bin`, x: 0, y: 0, width: 10, height: 10 } }),
    { ok: true, value: null },
  );
  await waitFor('the download asked for', () => requests.filter((p) => p === '/payload.bin').length >= 1);
  await new Promise((r) => setTimeout(r, 1000));
  assert.deepEqual(filesUnder(home).filter((f) => f.includes('payload')), [], 'nothing was downloaded');
  await invoke('plugin:webview|webview_close', { label: 'probe-download' });
  assert.deepEqual((await invoke('pty_list')).value.filter((id) => id === 'stranger'), []);
});

test('pop-outs: one per kind, following the theme and the active workspace; memory acts in the main window', async () => {
  await click('button[title="Open Git panel"]');
  await click('.git-panel button[aria-label="Open in new window"]');
  await waitFor('the git pop-out', async () => (await invoke('plugin:window|get_all_windows')).value.includes('popout-git'));
  await click('.git-panel button[aria-label="Open in new window"]');
  await new Promise((r) => setTimeout(r, 500));
  assert.deepEqual((await invoke('plugin:window|get_all_windows')).value, ['main', 'popout-git']);

  const gitTitle = 'Korvel — Git';
  const gitWindow = await waitFor('the pop-out window', () => windowOfSize(900, 800));
  await waitFor('the pop-out drawn', () => brightness(gitWindow) < 0.3, { timeoutMs: 15000 });
  await inPopOut(gitTitle, async () => {
    await waitFor('the git panel on the workspace', async () => (await driver.execute("return document.querySelector('.git-branch-name')?.textContent ?? '';")).value.includes('main'));
    assert.equal((await driver.execute('return document.documentElement.dataset.theme;')).value, 'midnight');
  });
  await click('button[aria-label="Switch theme to Paper"]');
  await waitFor('the pop-out recoloured', () => brightness(gitWindow) > 0.6, { timeoutMs: 15000 });
  screenshot('popout-git-paper', gitWindow);

  // Another workspace (not a repository): the git pop-out follows it.
  await click('button[aria-label="New workspace"]');
  await type('input[aria-label="Workspace folder"]', 'other');
  await click('button[title^="Shell: "]');
  await click('button.launcher-open');
  await inPopOut(gitTitle, () =>
    waitFor('the git pop-out on the other folder', async () => (await driver.execute("return document.querySelector('.git-branch-name') === null;")).value),
  );
  await click('[role="button"][aria-label="web"]');
  await inPopOut(gitTitle, () =>
    waitFor('the git pop-out back on the repository', async () => (await driver.execute("return document.querySelector('.git-branch-name')?.textContent ?? '';")).value.includes('main')),
  );

  // The memory pop-out sends a note into the main window's active pane.
  await click('button[title="Open agent memory"]');
  await click('.memory-head button[aria-label="Open in new window"]');
  await waitFor('the memory pop-out', async () => (await invoke('plugin:window|get_all_windows')).value.includes('popout-memory'));
  // Without a window manager nothing raises it over the main window, and WebKit does not draw a covered window.
  await invoke('plugin:window|set_focus', { label: 'popout-memory' });
  await inPopOut('Korvel — Memory', async () => {
    assert.equal((await driver.execute("return document.querySelector('.memory-autosave input').disabled;")).value, true);
    await click('button.memory-row[title="web/handoff.md"]');
    await element('.memory-note-head');
    writeFileSync(join(artifacts, 'popout-memory.png'), Buffer.from(await driver.cmd('GET', '/screenshot'), 'base64'));
    await click('button.send-main');
  });
  await waitFor('the note in the active pane', async () => {
    const seen = (await driver.execute('return window.__seen;')).value;
    const text = seen.filter(([n]) => n.startsWith('pty://data/')).map(([, p]) => atob(p)).join('');
    return text.includes('note-from-the-popout');
  }, { timeoutMs: 15000 });

  // "Save session" in the pop-out runs the capture in the main window, where the panes are.
  const vault = join(home, '.korvel', 'memory', 'web');
  await inPopOut('Korvel — Memory', () => click('button[title="Capture the current session into memory now"]'));
  await waitFor('a session note', () => readdirSync(vault).some((f) => f.endsWith('-session.md')), { timeoutMs: 15000 });
  for (const label of ['popout-git', 'popout-memory']) await invoke('plugin:window|destroy', { label });
});
