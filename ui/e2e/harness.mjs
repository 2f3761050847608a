// End-to-end harness: one `korvel serve` per test file in a throw-away home, the stand-in agents first on
// PATH, and Debian's Chromium driven by playwright-core. Everything it starts it also ends.
import { spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { randomUUID } from 'node:crypto';
import { createRequire } from 'node:module';
import { poll } from '../../tests/e2e/poll.mjs';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = () => resolve(REPO, process.env.KORVEL_BUILD_DIR || 'build');
export const KORVEL_BINARY = process.env.KORVEL_BINARY || join(buildDir(), 'korvel');
export const ARTIFACTS = join(buildDir(), 'artifacts', 'ui');
export const CHROMIUM = process.env.KORVEL_CHROMIUM || '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// waitFor(probe, { timeout, interval, what }): polls until `probe` answers something truthy.
export const waitFor = poll;

// Every process we must not leave behind carries this variable: the server and, through it, every shell.
const RUN_MARK = 'KORVEL_E2E_RUN';

function processesMarked(mark) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, 'latin1');
      if (env.includes(`${RUN_MARK}=${mark}\0`)) found.push(Number(entry));
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}

// The programs running under this server: [pid, command name].
export function shellsOf(ctx) {
  return processesMarked(ctx.mark)
    .filter((pid) => pid !== ctx.server.pid)
    .map((pid) => {
      try {
        return [pid, readFileSync(`/proc/${pid}/comm`, 'latin1').trim()];
      } catch {
        return [pid, '?'];
      }
    });
}

export function processAlive(pid) {
  try {
    process.kill(pid, 0);
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
    return !/\) Z /.test(stat);
  } catch {
    return false;
  }
}

function makeHome() {
  const root = mkdtempSync(join(tmpdir(), 'korvel-e2e-'));
  const home = join(root, 'home');
  const dirs = {
    root,
    home,
    desktop: join(home, 'Desktop'),
    tmp: join(root, 'tmp'),
    bin: join(root, 'bin'),
    config: join(home, '.config'),
    data: join(home, '.local', 'share'),
    state: join(home, '.local', 'state'),
    cache: join(home, '.cache'),
    runtime: join(root, 'run'),
  };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  // The stand-ins are copied so that the test does not depend on the checkout's file modes.
  const agents = join(REPO, 'tests', 'e2e', 'agents');
  for (const name of readdirSync(agents)) {
    copyFileSync(join(agents, name), join(dirs.bin, name));
    chmodSync(join(dirs.bin, name), 0o755);
  }
  // A plain, predictable prompt whether the shell starts as a login shell or not.
  writeFileSync(join(home, '.bashrc'), "PS1='$ '\nPROMPT_COMMAND=\nHISTFILE=/dev/null\n");
  writeFileSync(join(home, '.bash_profile'), '. ~/.bashrc\n');
  return dirs;
}

function serverEnv(dirs, mark, extra) {
  return {
    ...extra,
    HOME: dirs.home,
    USER: process.env.USER || 'korvel',
    LOGNAME: process.env.USER || 'korvel',
    SHELL: '/bin/bash',
    PATH: `${dirs.bin}:/usr/local/bin:/usr/bin:/bin`,
    LANG: 'C.UTF-8',
    TERM: 'xterm-256color',
    TMPDIR: dirs.tmp,
    XDG_CONFIG_HOME: dirs.config,
    XDG_DATA_HOME: dirs.data,
    XDG_STATE_HOME: dirs.state,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    [RUN_MARK]: mark,
  };
}

// Starts the server and reads the one line it prints: "Korvel serving at http://HOST:PORT/?token=TOKEN".
async function startServer(dirs, mark, env) {
  const log = join(dirs.root, 'server.log');
  const server = spawn(KORVEL_BINARY, ['serve', '--no-open', '--port', '0'], {
    cwd: dirs.home,
    env: serverEnv(dirs, mark, env),
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const errors = [];
  server.stderr.on('data', (chunk) => errors.push(chunk));
  // Not events.once: that would also reject on a spawn error, which the start already reports.
  const exited = new Promise((res) => server.once('exit', (code, signal) => res([code, signal])));
  const lines = createInterface({ input: server.stdout });
  const first = await new Promise((resolveLine, reject) => {
    const finish = (line, error) => {
      clearTimeout(timer);
      server.off('exit', onExit);
      if (error) {
        server.kill('SIGKILL');
        reject(error);
      } else resolveLine(line);
    };
    const timer = setTimeout(() => finish(null, new Error('korvel serve printed nothing within 15 s')), 15_000);
    const onExit = (code) =>
      finish(null, new Error(`korvel serve exited with ${code} before listening: ${Buffer.concat(errors)}`));
    server.on('exit', onExit);
    server.on('error', (error) => finish(null, error));
    lines.once('line', (line) => finish(line));
  });
  const m = /^Korvel serving at (http:\/\/([^/]+))\/\?token=(\S+)$/.exec(first);
  if (!m) {
    server.kill('SIGKILL');
    throw new Error(`unexpected first line from korvel serve: ${first}`);
  }
  server.on('exit', () => {
    try {
      writeFileSync(log, Buffer.concat(errors));
    } catch {
      // the run's folder is already gone
    }
  });
  return { server, exited, url: first.slice('Korvel serving at '.length), origin: m[1], host: m[2], token: m[3], log };
}

// Starts server and browser; the page is at the launcher (or the restore dialog). `ctx.close()` ends it all.
// `env` adds to the server's environment (a sound server, a stand-in engine).
// `webgl` lets the page draw terminals with WebGL (SwiftShader here); without it they fall back to the DOM
// renderer, whose rows screenText reads.
export async function startKorvel({ viewport = { width: 1440, height: 900 }, env = {}, webgl = false } = {}) {
  const mark = randomUUID();
  const dirs = makeHome();
  let srv;
  try {
    srv = await startServer(dirs, mark, env);
  } catch (error) {
    rmSync(dirs.root, { recursive: true, force: true });
    throw error;
  }
  let browser;
  try {
    const args = webgl ? [...CHROMIUM_ARGS] : [...CHROMIUM_ARGS, '--disable-webgl'];
    // A routed page counts as public, and Chromium would then keep it from the loopback bridge.
    if (process.env.KORVEL_E2E_UI_DIST) args.push('--disable-features=LocalNetworkAccessChecks');
    browser = await chromium.launch({
      executablePath: CHROMIUM,
      args,
      env: { HOME: dirs.home, PATH: process.env.PATH, TMPDIR: dirs.tmp, XDG_CONFIG_HOME: dirs.config, XDG_CACHE_HOME: dirs.cache },
    });
  } catch (error) {
    srv.server.kill('SIGTERM');
    rmSync(dirs.root, { recursive: true, force: true });
    throw error;
  }
  const context = await browser.newContext({ viewport });
  context.setDefaultTimeout(10_000);
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  const ctx = {
    ...dirs,
    ...srv,
    mark,
    browser,
    context,
    page,
    pageErrors,
    writes: [],
    async close() {
      return closeAll(ctx);
    },
  };
  recordWrites(ctx);
  try {
    // The page takes the token from its own address; the bridge goes to the server either way.
    if (process.env.KORVEL_E2E_UI_DIST) await serveUiFrom(context, srv.origin, process.env.KORVEL_E2E_UI_DIST);
    await page.goto(srv.url);
  } catch (error) {
    await closeAll(ctx);
    throw error;
  }
  return ctx;
}

// For iterating on the UI without relinking the program: the page and its assets come from a built folder,
// while the token exchange and the bridge still go to the server.
const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.svg': 'image/svg+xml', '.json': 'application/json' };
async function serveUiFrom(context, origin, dist) {
  await context.route((url) => url.origin === origin && url.pathname !== '/bridge', (route) => {
    const path = new URL(route.request().url()).pathname;
    let file = join(dist, decodeURIComponent(path));
    if (path === '/' || !existsSync(file) || !statSync(file).isFile()) file = join(dist, 'index.html');
    const type = CONTENT_TYPES[extname(file)] || 'application/octet-stream';
    return route.fulfill({ status: 200, contentType: type, body: readFileSync(file) });
  });
}

// What the page sends to each session, decoded, straight from its WebSocket: the proof of what was typed.
function recordWrites(ctx) {
  ctx.page.on('websocket', (ws) => {
    ws.on('framesent', ({ payload }) => {
      if (typeof payload !== 'string' || !payload.includes('"pty_write"')) return;
      try {
        const msg = JSON.parse(payload);
        if (msg.cmd !== 'pty_write') return;
        ctx.writes.push({ id: msg.args.id, text: Buffer.from(msg.args.data, 'base64').toString('utf8') });
      } catch {
        // not ours to judge here
      }
    });
  });
}

export function typedInto(ctx, id) {
  return ctx.writes.filter((w) => id === undefined || w.id === id).map((w) => w.text).join('');
}

async function closeAll(ctx) {
  await ctx.browser.close().catch(() => {});
  const { server } = ctx;
  if (server.exitCode === null && server.signalCode === null) {
    server.kill('SIGTERM');
    const done = await Promise.race([ctx.exited.then(([code, signal]) => ({ code, signal })), sleep(5000).then(() => null)]);
    if (!done) server.kill('SIGKILL');
    ctx.serverExit = done;
  }
  // The server ends its sessions on SIGTERM; anything still carrying our mark is an orphan.
  let orphans = [];
  await waitFor(() => (orphans = processesMarked(ctx.mark)).length === 0, { timeout: 3000, what: 'no orphans' }).catch(() => {});
  for (const pid of orphans) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  ctx.orphans = orphans;
  if (!process.env.KORVEL_E2E_KEEP) rmSync(ctx.root, { recursive: true, force: true });
  return { serverExit: ctx.serverExit, orphans };
}

// --- the page --------------------------------------------------------------------------------------------

export async function shot(page, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: join(ARTIFACTS, `${name}.png`) });
}

export function paneIds(page) {
  return page.$$eval('[data-terminal-id]', (els) => els.map((e) => e.getAttribute('data-terminal-id')));
}

export function visiblePaneIds(page) {
  return page.$$eval('[data-terminal-id]', (els) =>
    els.filter((e) => e.getClientRects().length > 0).map((e) => e.getAttribute('data-terminal-id')),
  );
}

export function pane(page, id) {
  return page.locator(`[data-terminal-id="${id}"]`);
}

// The shell's prompt on a row of its own (rows are read without trailing blanks).
export const PROMPT = /^\$$/m;

// The terminal's visible rows as text (the DOM renderer draws spaces as no-break spaces).
export function screenText(page, id) {
  return page.$eval(`[data-terminal-id="${id}"] .xterm-rows`, (rows) =>
    Array.from(rows.children, (row) => row.textContent.replace(/\u00a0/g, ' ').trimEnd()).join('\n'),
  );
}

export async function waitForScreen(page, id, expected, { timeout = 10_000 } = {}) {
  // A long line wraps on a narrow pane, so text is also looked for across row ends.
  const matches = (text) =>
    expected instanceof RegExp ? expected.test(text) : text.includes(expected) || text.replace(/\n/g, '').includes(expected);
  let text = '';
  try {
    return await waitFor(async () => matches((text = await screenText(page, id))) && text, { timeout, what: String(expected) });
  } catch {
    throw new Error(`pane ${id} never showed ${expected} within ${timeout} ms; screen:\n${text}`);
  }
}

export async function focusPane(page, id) {
  await page.locator(`[data-terminal-id="${id}"] .xterm-screen`).click();
}

// Types a line into a pane's terminal as a user would.
export async function typeLine(page, id, line) {
  await focusPane(page, id);
  await page.keyboard.type(line);
  await page.keyboard.press('Enter');
}

// Size of the terminal grid as xterm draws it.
export function terminalRows(page, id) {
  return page.$eval(`[data-terminal-id="${id}"] .xterm-rows`, (rows) => rows.children.length);
}

// --- the launcher ------------------------------------------------------------------------------------------

// Opens a grid workspace from the launcher: the folder (relative to the Desktop), the pane count on the
// slider, then a click on each tile named by its short name ("Claude", "Shell", ...). Returns the new panes.
export async function openFromLauncher(page, { folder, panes, tiles }) {
  if (folder !== undefined) await page.getByPlaceholder('korvel', { exact: true }).fill(folder);
  if (panes !== undefined) await page.getByRole('slider').fill(String(panes));
  for (const tile of tiles) await page.getByTitle(new RegExp(`^${tile}: `)).click();
  const before = new Set(await paneIds(page));
  await page.getByRole('button', { name: `Open ${tiles.length}`, exact: true }).click();
  return waitFor(async () => {
    const ids = (await paneIds(page)).filter((id) => !before.has(id));
    return ids.length === tiles.length && ids;
  }, { what: `${tiles.length} new panes` });
}

// The pane's own "Close terminal" button: the nearest enclosing element that holds one is the pane's frame.
export function paneButton(page, id, title) {
  return pane(page, id)
    .locator(`xpath=ancestor-or-self::*[.//*[@title="${title}"]][1]`)
    .getByTitle(title, { exact: true });
}

// Checks made when a file's tests are done: nothing left running, no uncaught page errors.
export async function finish(ctx) {
  if (!ctx) return; // the start failed, and said so
  const pageErrors = ctx.pageErrors.slice();
  const { orphans, serverExit } = await ctx.close();
  const problems = [];
  if (!serverExit || serverExit.code !== 0) problems.push(`korvel serve did not exit cleanly on SIGTERM: ${JSON.stringify(serverExit)}`);
  if (orphans.length) problems.push(`processes left running after the server stopped: ${orphans.join(' ')}`);
  if (pageErrors.length) problems.push(`uncaught errors in the page: ${pageErrors.join(' | ')}`);
  if (problems.length) throw new Error(problems.join('\n'));
}
