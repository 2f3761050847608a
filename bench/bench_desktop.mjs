// Desktop-program benchmarks, measured in the real window (Xvfb) through the page's own bridge:
//   cold start  process start to the page's first contentful paint, over several fresh starts (median), with
//               where the time goes: the program's start-up milestones and the page's own timing
//   keystroke   one byte through pty_write to its echo event, as bench_serve measures over the WebSocket
//   throughput  bytes a child writes, as decoded by the page, against a raw read of the same pty
//   node bench/bench_desktop.mjs KORVEL_BINARY [--mib N] [--samples N] [--starts N] [--start-only] [--warm]
//   --warm: every start in one home, as a user's everyday start finds it (caches, settings and storage
//   of the earlier starts); by default each start has a fresh home, as the first start after installing
//   (DISPLAY and a session bus set)
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from '../tests/desktop/webdriver.mjs';

const argv = process.argv.slice(2);
const binary = resolve(argv[0]);
const opt = (name, fallback) => {
  const i = argv.indexOf(name);
  return i > 0 ? Number(argv[i + 1]) : fallback;
};
const mib = opt('--mib', 64);
const samples = opt('--samples', 500);
const starts = opt('--starts', 5);
const startOnly = argv.includes('--start-only');
const warm = argv.includes('--warm');

const INVOKE = `
  const invoke = async (cmd, args = {}) => {
    const answer = JSON.parse(await window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({ type: 'invoke', cmd, args })));
    if (!answer.ok) throw answer.error;
    return answer.value;
  };
  // Summed and sent once per task, as the UI's bridge does.
  const acks = new Map();
  const ack = (name, count) => {
    if (acks.size === 0) setTimeout(() => {
      for (const [n, c] of acks) window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({ type: 'ack', name: n, count: c }));
      acks.clear();
    }, 0);
    acks.set(name, (acks.get(name) ?? 0) + count);
  };`;

// From the process's age, not from the boot time: /proc/stat gives that in whole seconds, which put the start
// up to a second early and made the page's navigation look that much later.
function processStartEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const startTicks = Number(stat[19]);
  const hz = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim()) || 100;
  const now = Date.now();
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return now - (uptime - startTicks / hz) * 1000;
}

function rawThroughput(total) {
  const started = process.hrtime.bigint();
  const r = spawnSync('script', ['-qfec', `stty raw -echo; head -c ${total} /dev/zero`, '/dev/null'], {
    maxBuffer: total * 2,
    encoding: 'buffer',
  });
  const secs = Number(process.hrtime.bigint() - started) / 1e9;
  return r.stdout.length / secs;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length % 2 ? sorted[sorted.length >> 1] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
};

// The pid of the program behind a ready page: the parent of a shell it starts.
async function programPid(driver) {
  const r = await driver.execute(`${INVOKE}
    await invoke('pty_spawn', { options: { id: 'bench-pid', shell: '/bin/sh' } });
    return (await invoke('pty_usage', { id: 'bench-pid' })).pid;`);
  const pid = Number(readFileSync(`/proc/${r.value}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
  await driver.execute(`${INVOKE} await invoke('pty_kill', { id: 'bench-pid' }); return true;`);
  return pid;
}

function childPids(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((task) =>
      readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
  } catch {
    return [];
  }
}

async function endProgram(driver, pid, home) {
  // WebKit's processes too: one still tearing down would slow the next start down.
  const pids = pid ? [pid, ...childPids(pid)] : [];
  await driver.stop();
  // The program may still be writing its caches into the temporary home.
  for (const p of pids) await waitFor('the program to end', () => !existsSync(`/proc/${p}`), { timeoutMs: 5000 }).catch(() => {});
  if (!home) return;
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a web process of the ended program may still be writing its cache; the folder is temporary
  }
}

// One start in a fresh home: milestones in ms after the process began, from the program's log ("start-up: X
// at N ms") and the page's navigation and paint timing.
async function coldStart(driver, env) {
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value, { timeoutMs: 20000 });
  const page = (await driver.execute(`
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const nav = performance.getEntriesByType('navigation')[0];
    const paints = Object.fromEntries(performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]));
    const script = performance.getEntriesByType('resource').find((e) => e.initiatorType === 'script' || /\\.js$/.test(e.name));
    return { origin: performance.timeOrigin, now: performance.now(), fcp: paints['first-contentful-paint'] ?? null,
             fp: paints['first-paint'] ?? null, response: nav?.responseEnd ?? null, script: script?.responseEnd ?? null,
             interactive: nav?.domInteractive ?? null, contentLoaded: nav?.domContentLoadedEventEnd ?? null };`)).value;
  const pid = await programPid(driver);
  const start = processStartEpochMs(pid);
  const log = readFileSync(join(env.XDG_STATE_HOME, 'ai.korvel.app', 'logs', 'Korvel.log'), 'utf8');
  // This start's lines only: a warm home's log holds the earlier starts too.
  const thisStart = log.slice(Math.max(0, log.lastIndexOf('] start-up: main at ')));
  const marks = [...thisStart.matchAll(/\] start-up: (.+) at (\d+) ms$/gm)].map((m) => [m[1], Number(m[2])]);
  const at = (ms) => (ms === null ? null : page.origin + ms - start);
  const pageMarks = [
    ['page: navigation began', at(0)],
    ['page: document received', at(page.response)],
    ['page: main script received', at(page.script)],
    ['page: document parsed', at(page.interactive)],
    ['page: its scripts ran (DOMContentLoaded)', at(page.contentLoaded)],
    ['page: first paint', at(page.fp)],
    ['page: first contentful paint', at(page.fcp)],
  ].filter(([, ms]) => ms !== null);
  return { pid, marks, pageMarks, navigation: at(0), painted: at(page.fcp ?? page.now) };
}

const runs = [];
const shared = warm ? automationHome('korvel-bench-') : null;
for (let i = 0; i < starts; i++) {
  const { home, env } = shared ?? automationHome('korvel-bench-');
  const driver = await Driver.start(env);
  let pid = 0;
  try {
    const run = await coldStart(driver, env);
    pid = run.pid;
    runs.push(run);
    console.log(`cold start ${i + 1}: navigation begins after ${run.navigation.toFixed(0)} ms, first contentful paint after ${run.painted.toFixed(0)} ms`);
    if (i === 0 || process.env.KORVEL_BENCH_VERBOSE) {
      const all = [...run.marks, ...run.pageMarks].sort((a, b) => a[1] - b[1]);
      let previous = 0;
      for (const [what, ms] of all) {
        console.log(`  ${ms.toFixed(0).padStart(6)} ms  (+${(ms - previous).toFixed(0).padStart(4)})  ${what}`);
        previous = ms;
      }
    }
  } finally {
    await endProgram(driver, pid, shared ? null : home);
  }
}
if (shared) rmSync(shared.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
// Each milestone's median over the starts.
const medianOf = (what) => median(runs.map((r) => [...r.marks, ...r.pageMarks].find(([w]) => w === what)?.[1]).filter((v) => v !== undefined));
console.log(`cold start: process start to first contentful paint, median of ${runs.length}: ${median(runs.map((r) => r.painted)).toFixed(0)} ms ` +
  `(navigation begins after ${median(runs.map((r) => r.navigation)).toFixed(0)} ms)`);
console.log('  median milestones:');
const names = [...new Set(runs.flatMap((r) => [...r.marks, ...r.pageMarks].map(([what]) => what)))];
for (const [what, ms] of names.map((what) => [what, medianOf(what)]).sort((a, b) => a[1] - b[1])) {
  console.log(`  ${ms.toFixed(0).padStart(6)} ms  ${what}`);
}
if (startOnly) process.exit(0);

const { home, env } = automationHome('korvel-bench-');
const driver = await Driver.start(env);
let korvelPid = 0;
try {
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value, { timeoutMs: 20000 });
  korvelPid = await programPid(driver);

  const key = await driver.execute(`${INVOKE}
    const id = 'bench-echo';
    let want = null, resolveSeen = null;
    const stop = window.__korvelBridge.subscribe((name, payload) => {
      if (name !== 'pty://data/' + id) return;
      ack(name, 1);
      if (want !== null && atob(payload).includes(want)) { want = null; resolveSeen(); }
    });
    await invoke('pty_spawn', { options: { id, shell: '/bin/sh', args: ['-c', 'stty -icanon echo; exec cat > /dev/null'] } });
    await new Promise((r) => setTimeout(r, 300));
    const us = [];
    let begun = 0;
    for (let i = 0; i < args[0] + 50; i++) {
      if (i === 50) begun = performance.now();
      const c = String.fromCharCode(97 + (i % 26));
      const seen = new Promise((r) => { resolveSeen = r; });
      want = c;
      const t = performance.now();
      await invoke('pty_write', { id, data: btoa(c) });
      await seen;
      if (i >= 50) us.push((performance.now() - t) * 1000);
    }
    stop();
    await invoke('pty_kill', { id });
    const mean = ((performance.now() - begun) * 1000) / us.length;
    us.sort((a, b) => a - b);
    return { mean, median: us[us.length >> 1], p99: us[Math.min(us.length - 1, Math.floor(us.length * 0.99))] };`, [samples], 120000);
  if (!key.ok) throw new Error(key.error);
  console.log(`keystroke:  through the desktop bridge, measured in the page: mean ${key.value.mean.toFixed(0)} us, ` +
    `median ${key.value.median.toFixed(0)} us, p99 ${key.value.p99.toFixed(0)} us (the page clock has whole-millisecond steps)`);

  const total = mib << 20;
  const flood = await driver.execute(`${INVOKE}
    const id = 'bench-flood';
    let got = 0, done;
    const finished = new Promise((r) => { done = r; });
    const stop = window.__korvelBridge.subscribe((name, payload) => {
      if (name === 'pty://data/' + id) { got += atob(payload).length; ack(name, 1); }
      else if (name === 'pty://exit/' + id) done();
    });
    const t = performance.now();
    await invoke('pty_spawn', { options: { id, shell: '/bin/sh', args: ['-c', 'stty raw -echo; head -c ' + args[0] + ' /dev/zero'] } });
    await finished;
    const secs = (performance.now() - t) / 1000;
    stop();
    return { got, secs };`, [total], 300000);
  if (!flood.ok) throw new Error(flood.error);
  const raw = rawThroughput(total);
  const desk = flood.value.got / flood.value.secs;
  if (flood.value.got !== total) console.log(`throughput: page received ${flood.value.got} of ${total} bytes`);
  console.log(`throughput: raw pty ${(raw / 2 ** 20).toFixed(0)} MiB/s, decoded in the desktop page ${(desk / 2 ** 20).toFixed(0)} MiB/s: ratio ${(desk / raw).toFixed(3)}`);
} finally {
  await endProgram(driver, korvelPid, home);
}
