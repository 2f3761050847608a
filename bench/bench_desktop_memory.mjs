// Memory of the desktop program with a full grid, measured in the real window (Xvfb): twelve shell panes
// opened from the launcher, each given 5,000 lines of scrollback, then the proportional set size (PSS, from
// /proc/PID/smaps_rollup) of the program and of WebKit's processes below it.
//   node bench/bench_desktop_memory.mjs KORVEL_BINARY [--panes 12] [--lines 5000] [--settle-ms 3000] [--screenshot PNG]
//   (DISPLAY and a session bus set: bash tests/desktop/with-display.sh node bench/bench_desktop_memory.mjs ...)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from '../tests/desktop/webdriver.mjs';

const argv = process.argv.slice(2);
const binary = resolve(argv[0]);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i > 0 ? argv[i + 1] : fallback;
};
const panes = Number(opt('--panes', 12));
const lines = Number(opt('--lines', 5000));
const settleMs = Number(opt('--settle-ms', 3000));
const shot = opt('--screenshot', null);
const progress = (text) => process.stderr.write(`.. ${text}\n`);

const stat = (pid) => readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ');

// PSS in KiB, and how much of it is anonymous memory (heaps), mapped files (code, fonts) and shared memory.
function pssOf(pid) {
  const none = { pss: 0, anon: 0, file: 0, shmem: 0 };
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
    return { pss: field('Pss'), anon: field('Pss_Anon'), file: field('Pss_File'), shmem: field('Pss_Shmem') };
  } catch {
    return none;
  }
}

// Every process below `root`, found through each process's parent in /proc/*/stat: WebKit may start its
// processes through a sandbox launcher, so they need not be direct children.
function descendants(root) {
  const parent = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parent.set(Number(entry), Number(stat(entry)[1]));
    } catch {
      // gone meanwhile
    }
  }
  const below = [];
  for (const pid of parent.keys()) {
    for (let p = parent.get(pid); p > 1; p = parent.get(p) ?? 0) {
      if (p === root) {
        below.push(pid);
        break;
      }
    }
  }
  return below;
}

function kindOf(pid) {
  try {
    const cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
    if (/WebKitWebProcess/.test(cmd)) return 'web';
    if (/WebKitNetworkProcess/.test(cmd)) return 'network';
    if (/WebKitGPUProcess/.test(cmd)) return 'gpu';
  } catch {
    // gone meanwhile
  }
  return null; // the panes' shells and commands: the user's work, not the program's
}

// The program's own process and WebKit's below it, each kind summed.
function measure(root) {
  const add = (sum, m) => ({ pss: sum.pss + m.pss, anon: sum.anon + m.anon, file: sum.file + m.file, shmem: sum.shmem + m.shmem, count: sum.count + 1 });
  const zero = { pss: 0, anon: 0, file: 0, shmem: 0, count: 0 };
  const out = { core: add(zero, pssOf(root)), web: zero, network: zero, gpu: zero };
  for (const pid of descendants(root)) {
    const kind = kindOf(pid);
    if (kind) out[kind] = add(out[kind], pssOf(pid));
  }
  out.total = out.core.pss + out.web.pss + out.network.pss + out.gpu.pss;
  return out;
}

const mb = (kib) => `${(kib / 1024).toFixed(0)} MiB`;
const several = (m) => (m.count > 1 ? ` (${m.count} processes)` : '');
const summary = (m) => `core PSS ${mb(m.core.pss)}, web process ${mb(m.web.pss)}${several(m.web)}, ` +
  `network process ${mb(m.network.pss)}${several(m.network)}${m.gpu.count ? `, gpu process ${mb(m.gpu.pss)}${several(m.gpu)}` : ''}, total ${mb(m.total)}`;

// The pid of the program behind a ready page: the parent of a shell it starts.
async function programPid(driver) {
  const spawned = await driver.invokeCommand('pty_spawn', { options: { id: 'bench-pid', shell: '/bin/sh' } });
  if (!spawned.ok) throw new Error(spawned.error);
  const usage = await driver.invokeCommand('pty_usage', { id: 'bench-pid' });
  if (!usage.ok) throw new Error(usage.error);
  const pid = Number(stat(usage.value.pid)[1]);
  await driver.invokeCommand('pty_kill', { id: 'bench-pid' });
  return pid;
}

const { home, env: base } = automationHome('korvel-bench-memory-');
const env = { ...base, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
const driver = await Driver.start(env);
let korvelPid = 0;
try {
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value, { timeoutMs: 20000 });
  korvelPid = await programPid(driver);
  await new Promise((r) => setTimeout(r, settleMs));
  const atStart = measure(korvelPid);

  // A grid of `panes` shells from the launcher: a folder, the pane count on its
  // slider, the Shell tile and its stepper.
  progress(`opening ${panes} shell panes from the launcher`);
  mkdirSync(join(home, 'Desktop', 'bench'), { recursive: true });
  await driver.type('input[aria-label="Workspace folder"]', 'bench');
  await driver.element('input[aria-label="Pane count"]');
  // Set again until it holds: the launcher may still be taking in its saved choices.
  await waitFor('the pane count slider', async () => (await driver.execute(`const input = document.querySelector('input[aria-label="Pane count"]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, String(args[0]));
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 200));
    return document.querySelector('.pane-slider-value').textContent === String(args[0]);`, [panes])).value, { timeoutMs: 10000, everyMs: 200 });
  await driver.click('button[title^="Shell: "]');
  for (let i = 1; i < panes; i++) await driver.click('button[aria-label="More Shell"]');
  await driver.click('button.launcher-open');
  const ids = await waitFor(`${panes} panes`, async () => {
    const r = await driver.execute('return Array.from(document.querySelectorAll("[data-terminal-id]"), (e) => e.getAttribute("data-terminal-id"));');
    return r.value.length === panes && r.value;
  }, { timeoutMs: 30000 }).catch(async (error) => {
    const r = await driver.execute('return document.querySelectorAll("[data-terminal-id]").length + " panes; " + document.body.innerText.slice(0, 600);');
    throw new Error(`${error.message}: ${r.value}`);
  });

  // Each pane's shell prints its lines, then leaves a mark in the home: the page has them once each pane's
  // last line is on its screen (read from the DOM renderer's rows; with WebGL only the mark and the wait count).
  progress(`${lines} lines into each pane`);
  const t0 = Date.now();
  for (const [i, id] of ids.entries()) {
    const line = `seq -f 'line %g with some words of agent output' 1 ${lines}; touch "$HOME/done-${i}"\r`;
    const wrote = await driver.invokeCommand('pty_write', { id, data: Buffer.from(line).toString('base64') });
    if (!wrote.ok) throw new Error(`pty_write ${id}: ${wrote.error}`);
  }
  await waitFor('every pane\'s shell to finish', () => ids.every((_, i) => existsSync(join(home, `done-${i}`))), { timeoutMs: 120000, everyMs: 200 });
  const last = `line ${lines} with some words of agent output`;
  const drawn = await waitFor('every pane to show its last line', async () => {
    const r = await driver.execute(`return args[0].map((id) => {
        const rows = document.querySelector('[data-terminal-id="' + id + '"] .xterm-rows');
        return rows ? rows.textContent.replace(/\\u00a0/g, ' ').includes(args[1]) : null;
      });`, [ids, last]);
    return r.value.every((shown) => shown !== false) && r.value;
  }, { timeoutMs: 120000, everyMs: 250 });
  progress(`filled in ${((Date.now() - t0) / 1000).toFixed(1)} s (${drawn.includes(null) ? 'canvas renderer: last lines not read' : 'last lines on screen'}); settling ${settleMs} ms`);
  await new Promise((r) => setTimeout(r, settleMs));
  if (shot) spawnSync('import', ['-window', 'root', resolve(shot)], { timeout: 10000 });

  const now = measure(korvelPid);
  console.log(`memory, ${panes} panes x ${lines.toLocaleString('en-US')} lines (desktop window): ${summary(now)} | ` +
    `baseline: the same program just started, no panes: ${summary(atStart)} | goal <= 350 MB total, <= 30 MB core`);
  console.log(`  where it goes (anonymous / mapped files / shared memory): ${[['core', now.core], ['web', now.web], ['network', now.network], ['gpu', now.gpu]]
    .filter(([, m]) => m.count).map(([name, m]) => `${name} ${mb(m.anon)} / ${mb(m.file)} / ${mb(m.shmem)}`).join('; ')}`);
} finally {
  // WebKit's processes too: one still tearing down may be writing into the temporary home.
  const pids = korvelPid ? [korvelPid, ...descendants(korvelPid)] : [];
  await driver.stop();
  for (const p of pids) await waitFor('the program to end', () => !existsSync(`/proc/${p}`), { timeoutMs: 5000 }).catch(() => {});
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a web process of the ended program may still be writing its cache; the folder is temporary
  }
}
