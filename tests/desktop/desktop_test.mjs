// The real desktop program under Xvfb, driven through WebKitWebDriver. One program run serves every check;
// the last one closes the window and so ends the program.
//   node --test tests/desktop/desktop_test.mjs   (KORVEL_BINARY, DISPLAY and a session bus set by run.sh)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync, lstatSync, symlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from './webdriver.mjs';

const binary = resolve(process.env.KORVEL_BINARY ?? 'build/korvel');
const artifacts = resolve(process.env.KORVEL_ARTIFACTS ?? 'build/artifacts/desktop');
const { home, env: base } = automationHome('korvel-desktop-');
const env = {
  ...base,
  KORVEL_APP_ID: `ai.korvel.test.p${process.pid}`,
  GDK_BACKEND: 'x11',
  NO_AT_BRIDGE: '1',
};

let driver;
let site; // a stranger's page for the child-view and navigation checks; it reports what it could do
let siteUrl;
const reports = [];

// Calls a command through the page's own bridge, as the UI's transport does.
const INVOKE = `
  const invoke = async (cmd, args = {}) => {
    const text = await window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({ type: 'invoke', cmd, args }));
    const answer = JSON.parse(text);
    if (!answer.ok) throw answer.error;
    return answer.value;
  };`;

async function invoke(cmd, args = {}) {
  const r = await driver.execute(`${INVOKE} return await invoke(args[0], args[1]);`, [cmd, args]);
  return r;
}

// Starts collecting the page's events into window.__seen (the test's own subscriber, next to the UI's).
async function collectEvents() {
  await driver.execute(`
    window.__seen = [];
    window.__korvelBridge.subscribe((name, payload) => window.__seen.push([name, payload]));`);
}

const seen = async () => (await driver.execute('return window.__seen;')).value;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  site = createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/report') {
      reports.push(url.searchParams.get('r'));
      res.end('ok');
      return;
    }
    res.setHeader('content-type', 'text/html');
    res.end(`<!doctype html><title>stranger</title><script>
      const report = (r) => fetch('/report?r=' + encodeURIComponent(r));
      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvel;
      if (!h) report('no-handler' + (window.__korvelBridge ? '+bridge' : ''));
      else h.postMessage(JSON.stringify({ type: 'invoke', cmd: 'pty_spawn',
             args: { options: { id: 'stranger', shell: '/bin/sh' } } }))
        .then((v) => report('answered:' + v), (e) => report('rejected:' + e));
    </script>`);
  });
  await new Promise((r) => site.listen(0, '127.0.0.1', r));
  siteUrl = `http://127.0.0.1:${site.address().port}/`;

  // A stand-in for the system's browser: the default handler of http(s) in this home reports what it was
  // asked to open.
  const apps = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const fake = join(home, 'fake-browser');
  writeFileSync(fake, `#!/bin/sh\nexec curl -s -G --data-urlencode "r=opened:$1" ${siteUrl}report >/dev/null\n`, { mode: 0o755 });
  writeFileSync(join(apps, 'fake-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake browser\nExec=${fake} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  // The list is a link into a dotfiles folder, as managed setups have it: the program must write through it.
  mkdirSync(join(home, 'dotfiles'), { recursive: true });
  writeFileSync(join(home, 'dotfiles', 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n');
  symlinkSync(join(home, 'dotfiles', 'mimeapps.list'), join(env.XDG_CONFIG_HOME, 'mimeapps.list'));

  driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value);
  await collectEvents();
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

test('without a display the program says so in one line and points to serve mode', () => {
  const r = spawnSync(binary, [], { env: { ...env, DISPLAY: '', WAYLAND_DISPLAY: '' }, encoding: 'utf8', timeout: 10000 });
  assert.notEqual(r.status, 0);
  const lines = r.stderr.trim().split('\n');
  assert.equal(lines.length, 1, r.stderr);
  assert.match(lines[0], /^error while running Korvel: no display available.*`korvel serve`/);
});

test('without a session bus a later start hands over through the per-user socket', async () => {
  const alone = mkdtempSync(join(tmpdir(), 'korvel-nobus-'));
  mkdirSync(join(alone, 'run'), { mode: 0o700 });
  const appId = `ai.korvel.nobus.p${process.pid}`;
  const quiet = {
    ...env, HOME: alone, XDG_STATE_HOME: join(alone, 'state'), XDG_DATA_HOME: join(alone, 'data'),
    XDG_CONFIG_HOME: join(alone, 'config'), XDG_CACHE_HOME: join(alone, 'cache'), XDG_RUNTIME_DIR: join(alone, 'run'),
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(alone, 'no-bus')}`, KORVEL_APP_ID: appId, KORVEL_ALLOW_AUTOMATION: '',
  };
  const socket = join(alone, 'run', `${appId}.sock`);
  const log = join(alone, 'state', 'ai.korvel.app', 'logs', 'Korvel.log');
  const first = spawn(binary, [], { env: quiet, stdio: 'ignore' });
  const ended = new Promise((r) => first.once('exit', r));
  try {
    await waitFor('the hand-over socket', () => existsSync(socket) && existsSync(log) && readFileSync(log, 'utf8').includes('started'));
    const started = Date.now();
    const second = spawnSync(binary, ['korvel://from-socket'], { env: quiet, timeout: 10000 });
    assert.equal(second.status, 0, String(second.stderr));
    assert.ok(Date.now() - started < 3000);
    await waitFor('the hand-over', () => readFileSync(log, 'utf8').includes('a later start handed over 1 argument(s)'));
  } finally {
    first.kill('SIGTERM');
    await ended;
  }
  assert.equal(existsSync(socket), false, 'the socket goes with the instance');
  try {
    rmSync(alone, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a web process of the ended program may still be writing its cache; the folder is temporary
  }
});

test('the main window: size, title, minimum size, the embedded page', async () => {
  const rect = await driver.cmd('GET', '/window/rect');
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 820);
  assert.deepEqual(await invoke('plugin:window|title'), { ok: true, value: 'Korvel' });
  const page = (await driver.execute('return [location.href, document.body.children.length, document.scripts.length];')).value;
  assert.match(page[0], /^korvel-app:\/\/localhost\//);
  assert.ok(page[1] > 0 && page[2] > 0, `page has content: ${page}`);

  const shot = await driver.cmd('GET', '/screenshot');
  writeFileSync(join(artifacts, 'main-window.png'), Buffer.from(shot, 'base64'));

  await driver.cmd('POST', '/window/rect', { width: 400, height: 300 });
  const small = await driver.cmd('GET', '/window/rect');
  assert.ok(small.width >= 880 && small.height >= 560, `clamped to the minimum: ${JSON.stringify(small)}`);
  await driver.cmd('POST', '/window/rect', { width: 1280, height: 820 });
});

test('a command round trip and the terminal event stream through the bridge', async () => {
  const id = 'term-desktop1';
  const r = await driver.execute(`${INVOKE}
    const chunks = [];
    const stop = window.__korvelBridge.subscribe((name, payload) => {
      if (name === 'pty://data/${id}') chunks.push(atob(payload));
    });
    await invoke('pty_spawn', { options: { id: '${id}', shell: '/bin/sh', cols: 80, rows: 24 } });
    await invoke('pty_write', { id: '${id}', data: btoa('echo "korvel-$((6*7))-ok"\\n') });
    const deadline = Date.now() + 8000;
    while (!chunks.join('').includes('korvel-42-ok') && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    stop();
    return chunks.join('');`);
  assert.ok(r.ok, r.error);
  assert.match(r.value, /korvel-42-ok/);
  // Events a page emits go to every page, this one included; bad names are refused.
  assert.deepEqual(await invoke('plugin:event|emit', { event: 'korvel-test/one', payload: { n: 1 } }), { ok: true, value: null });
  await driver.execute(`await window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({ type: 'emit', name: 'korvel-test/two', payload: [2] })); return true;`);
  await waitFor('both emitted events', async () => {
    const names = (await seen()).map(([n, p]) => `${n}=${JSON.stringify(p)}`);
    return names.includes('korvel-test/one={"n":1}') && names.includes('korvel-test/two=[2]');
  });
  assert.equal((await invoke('plugin:event|emit', { event: 'bad name!' })).ok, false);
  // Unknown commands answer the core's own text.
  assert.deepEqual(await invoke('no_such_command'), { ok: false, error: 'Command no_such_command not found' });
});

test('the access list: granted commands run, others are refused with the ACL text', async () => {
  const cases = [
    ['plugin:window|set_focus', {}, { ok: true, value: null }],
    ['plugin:window|unminimize', {}, { ok: true, value: null }],
    ['plugin:app|version', {}, { ok: true, value: spawnSync(binary, ['--version'], { encoding: 'utf8' }).stdout.trim().replace(/^Korvel /, '') }],
    ['plugin:path|join', { paths: ['/a', 'b', '../c'] }, { ok: true, value: '/a/c' }],
    ['plugin:window|set_title', { value: 'x' }, { ok: false, error: 'Command plugin:window|set_title not allowed by ACL' }],
    ['plugin:updater|check', {}, { ok: false, error: 'Command plugin:updater|check not allowed by ACL' }],
    ['plugin:shell|execute', {}, { ok: false, error: 'Command plugin:shell|execute not allowed by ACL' }],
  ];
  for (const [cmd, args, want] of cases) assert.deepEqual(await invoke(cmd, args), want, cmd);
});

test('a second launch hands over, ends quickly, and a korvel: URL reaches the page', async () => {
  const url = 'korvel://auth/callback?code=abc123';
  const started = Date.now();
  const second = spawnSync(binary, [url], { env: { ...env, KORVEL_ALLOW_AUTOMATION: '' }, timeout: 10000 });
  const took = Date.now() - started;
  assert.equal(second.status, 0, `second launch: ${second.stderr}`);
  assert.ok(took < 3000, `second launch took ${took} ms`);
  await waitFor('the deep-link event', async () =>
    (await seen()).some(([n, p]) => n === 'deep-link://new-url' && JSON.stringify(p) === JSON.stringify([url])));
  assert.deepEqual(await invoke('plugin:deep-link|get_current'), { ok: true, value: [url] });
  assert.deepEqual(await invoke('plugin:window|is_focused'), { ok: true, value: true });

  // Two arguments: no event, the window is still brought forward.
  const before = (await seen()).filter(([n]) => n === 'deep-link://new-url').length;
  const plain = spawnSync(binary, ['korvel://one', 'korvel://two'], { env, timeout: 10000 });
  assert.equal(plain.status, 0);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await seen()).filter(([n]) => n === 'deep-link://new-url').length, before);
});

test('the korvel: scheme is registered for the running program', () => {
  const entry = readFileSync(join(env.XDG_DATA_HOME, 'applications', 'ai.korvel.app.desktop'), 'utf8');
  assert.match(entry, new RegExp(`^Exec=${binary.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} %u$`, 'm'));
  assert.match(entry, /^MimeType=x-scheme-handler\/korvel;$/m);
  assert.ok(lstatSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list')).isSymbolicLink(), 'the link is kept');
  const list = readFileSync(join(home, 'dotfiles', 'mimeapps.list'), 'utf8');
  assert.match(list, /^\[Default Applications\]\nx-scheme-handler\/korvel=ai\.korvel\.app\.desktop$/m);
  assert.match(list, /^x-scheme-handler\/https=fake-browser\.desktop$/m);
  const query = spawnSync('xdg-mime', ['query', 'default', 'x-scheme-handler/korvel'], { env, encoding: 'utf8' });
  if (query.status === 0) assert.equal(query.stdout.trim(), 'ai.korvel.app.desktop');
});

test("a child web view's page cannot reach the bridge; the main view stays on Korvel's page", async () => {
  assert.deepEqual(
    await invoke('plugin:webview|create_webview', { options: { label: 'card-1', url: siteUrl, x: 40, y: 60, width: 500, height: 300 } }),
    { ok: true, value: null },
  );
  await waitFor('the stranger page report', () => reports.length > 0);
  assert.equal(reports[0], 'no-handler');
  assert.deepEqual(await invoke('plugin:webview|webview_size', { label: 'card-1' }), { ok: true, value: { width: 500, height: 300 } });
  assert.deepEqual(await invoke('plugin:webview|set_webview_position', { label: 'card-1', value: { Logical: { x: 100, y: 120 } } }), { ok: true, value: null });
  assert.deepEqual(await invoke('plugin:webview|webview_position', { label: 'card-1' }), { ok: true, value: { x: 100, y: 120 } });
  spawnSync('import', ['-window', 'root', join(artifacts, 'child-view.png')], { timeout: 10000 });
  assert.deepEqual(await invoke('plugin:webview|webview_close', { label: 'card-1' }), { ok: true, value: null });
  assert.deepEqual((await invoke('pty_list')).value.filter((id) => id === 'stranger'), []);

  // Navigating the main view away is refused, and so is a stranger's page in a frame of Korvel's page: the
  // page and its bridge stay, and the stranger's script never runs.
  await driver.execute(`const f = document.createElement('iframe'); f.src = ${JSON.stringify(siteUrl)}; document.body.append(f); return true;`);
  await driver.execute(`location.href = ${JSON.stringify(siteUrl)}; return true;`);
  await new Promise((r) => setTimeout(r, 500));
  const where = (await driver.execute('return location.href;')).value;
  assert.match(where, /^korvel-app:/);
  assert.equal(reports.length, 1);
});

test('links and the opener: the system browser for http(s), never for other schemes', async () => {
  const opened = (path) => reports.includes(`opened:${siteUrl}${path}`);
  assert.deepEqual(await invoke('plugin:opener|open_url', { url: `${siteUrl}by-command` }), { ok: true, value: null });
  await waitFor('the browser to open the address', () => opened('by-command'));
  assert.deepEqual(await invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }), { ok: false, error: 'Not allowed to open url file:///etc/passwd' });

  // A target _blank link leaves for the browser; a plain one would take the page away and is refused.
  await driver.execute(`
    for (const [id, target] of [['k-blank', '_blank'], ['k-plain', '']]) {
      const a = document.createElement('a');
      a.id = id; a.href = args[0] + id; a.textContent = id; if (target) a.target = target;
      a.style.cssText = 'position:fixed;left:' + (id === 'k-blank' ? 300 : 500) + 'px;top:300px;z-index:99999;padding:20px;background:#fff';
      document.body.append(a);
    }
    return true;`, [siteUrl]);
  const click = async (id) => {
    const el = await driver.cmd('POST', '/element', { using: 'css selector', value: `#${id}` });
    await driver.cmd('POST', `/element/${Object.values(el)[0]}/click`, {});
  };
  await click('k-blank');
  await waitFor('the target _blank link in the browser', () => opened('k-blank'));
  await click('k-plain');
  await new Promise((r) => setTimeout(r, 700));
  assert.equal(opened('k-plain'), false);
  assert.match((await driver.execute('return location.href;')).value, /^korvel-app:/);
  await driver.execute("document.getElementById('k-blank').remove(); document.getElementById('k-plain').remove(); return true;");
});

test('pop-out windows: Korvel\'s own page only, listed, and closed by label', async () => {
  const create = (options) => invoke('plugin:webview|create_webview_window', { options });
  assert.deepEqual(await create({ label: 'popout-git', url: '/?popout=git', title: 'Git', width: 900, height: 640 }), { ok: true, value: null });
  assert.deepEqual(await create({ label: 'popout-git' }), { ok: false, error: 'a window with label `popout-git` already exists' });
  assert.deepEqual(await create({ label: 'popout-web', url: siteUrl }), { ok: false, error: `a window can only show Korvel's page, not ${siteUrl}` });
  assert.deepEqual(await invoke('plugin:window|get_all_windows'), { ok: true, value: ['main', 'popout-git'] });
  assert.deepEqual(await invoke('plugin:window|title', { label: 'popout-git' }), { ok: true, value: 'Git' });
  assert.deepEqual(await invoke('plugin:window|destroy', { label: 'popout-git' }), { ok: true, value: null });
  await waitFor('the pop-out to close', async () => (await invoke('plugin:window|get_all_windows')).value.length === 1);
});

test('flow control: unacknowledged terminal output pauses its session; acknowledgements let it finish', async () => {
  const total = 16 << 20;
  const r = await driver.execute(`${INVOKE}
    const h = window.webkit.messageHandlers.korvel;
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    // Korvel's own page acknowledges at once the output no pane of it shows; this test plays the part of a
    // pane that never catches up, so the page's acknowledgements are held back while it runs.
    const post = h.postMessage.bind(h);
    h.postMessage = (m) => (typeof m === 'string' && m.includes('"type":"ack"') ? Promise.resolve(null) : post(m));
    await post(JSON.stringify({ type: 'flow' }));
    const id = 'term-flood';
    let got = 0, events = 0, exited = false;
    const stop = window.__korvelBridge.subscribe((name, payload) => {
      if (name === 'pty://data/' + id) { got += atob(payload).length; events++; }
      if (name === 'pty://exit/' + id) exited = true;
    });
    await invoke('pty_spawn', { options: { id, shell: '/bin/sh', args: ['-c', 'stty raw -echo; head -c ' + args[0] + ' /dev/zero'] } });
    let last = -1;
    for (let i = 0; i < 50 && got !== last; i++) { last = got; await sleep(300); }
    const paused = got;
    let acked = 0;
    const deadline = Date.now() + 20000;
    while (!exited && Date.now() < deadline) {
      const count = events - acked;
      if (count > 0) {
        acked += count;
        await post(JSON.stringify({ type: 'ack', name: 'pty://data/' + id, count }));
      }
      await sleep(5);
    }
    stop();
    delete h.postMessage;
    return { paused, got, exited };`, [total], 60000);
  assert.ok(r.ok, r.error);
  const { paused, got, exited } = r.value;
  assert.ok(paused > 0 && paused <= 8 << 20, `paused after ${paused} bytes`);
  assert.equal(got, total);
  assert.ok(exited);
});

test('hostile page messages: the same answers as serve mode, and the program and its sessions live on', async () => {
  const { cases } = JSON.parse(readFileSync(new URL('../hostile_messages.json', import.meta.url), 'utf8'));
  const id = 'term-bystander';
  const echo = (word) => driver.execute(`${INVOKE}
    const out = [];
    const stop = window.__korvelBridge.subscribe((name, payload) => {
      if (name === 'pty://data/${id}') out.push(atob(payload));
    });
    await invoke('pty_write', { id: '${id}', data: btoa('echo "${word}-$((6*7))"\\n') });
    const deadline = Date.now() + 8000;
    while (!out.join('').includes('${word}-42') && Date.now() < deadline) await new Promise((r) => setTimeout(r, 20));
    stop();
    return out.join('').includes('${word}-42');`);
  assert.deepEqual(await invoke('pty_spawn', { options: { id, shell: '/bin/sh' } }), { ok: true, value: id });
  assert.deepEqual(await echo('before'), { ok: true, value: true });

  // A 60 MiB message takes a while to build and carry on a loaded machine.
  await driver.cmd('POST', '/timeouts', { script: 120000 });
  for (const c of cases) {
    // The message is built in the page: a 60 MiB string does not go through WebDriver.
    const r = await driver.execute(`
      const text = typeof args[0] === 'string' ? args[0]
        : args[0].map((p) => (typeof p === 'string' ? p : p.repeat.repeat(p.times))).join('');
      return JSON.parse(await window.webkit.messageHandlers.korvel.postMessage(text));`, [c.message], 130000)
      .catch((error) => assert.fail(`${c.name}: ${error.message}`));
    assert.deepEqual(r, { ok: true, value: { ok: false, error: c.error } }, c.name);
  }
  await driver.cmd('POST', '/timeouts', { script: 30000 });
  assert.deepEqual((await invoke('pty_list')).value.filter((s) => s === id), [id]);
  assert.deepEqual(await echo('after'), { ok: true, value: true });
  assert.deepEqual(await invoke('pty_kill', { id }), { ok: true, value: null });
});

test('closing: the page is asked first, then the program ends with every shell it started', async () => {
  const id = 'term-close1';
  assert.ok((await invoke('pty_spawn', { options: { id, shell: '/bin/sh' } })).ok);
  const usage = await invoke('pty_usage', { id });
  const shellPid = usage.value.pid;
  assert.ok(shellPid > 0);
  const korvelPid = Number(readFileSync(`/proc/${shellPid}/stat`, 'utf8').split(') ')[1].split(' ')[1]);

  // The page hears the request first (the UI saves, then destroys the window; if it does not, our own
  // subscriber does, as a page would).
  await driver.execute(`${INVOKE}
    window.__korvelBridge.subscribe((name) => {
      if (name !== 'korvel://close-requested') return;
      fetch(args[0], { mode: 'no-cors' });
      setTimeout(() => invoke('plugin:window|destroy'), 1000);
    });
    setTimeout(() => invoke('plugin:window|close'), 50);
    return true;`, [`${siteUrl}report?r=close-requested`]);
  await waitFor('the close request in the page', () => reports.includes('close-requested'));
  const gone = (pid) => {
    try {
      process.kill(pid, 0);
      return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
    } catch {
      return true;
    }
  };
  await waitFor('the program to end', () => gone(korvelPid), { timeoutMs: 10000 });
  await waitFor('its shell to end', () => gone(shellPid), { timeoutMs: 5000 });
  driver.session = null;
});
