// Terminal speed, every figure beside a baseline measured in the same run:
//   cat        16 MiB of mixed text into one 149x44 pane over serve mode, against a bare page holding one
//              xterm.js terminal fed the same bytes over a local WebSocket with a 1 MiB acknowledgement
//              window; DOM and WebGL renderers
//   keys       keystroke to paint in the twelfth of twelve panes: idle, one other pane flooding, eleven flooding
//   core       the core's delivery to a WebSocket client against a raw read of the pty (bench_serve)
//   desktop    the desktop window's process start to first contentful paint (bench_desktop.mjs under Xvfb)
//   memory     core PSS and Chromium's renderer with twelve panes of 5,000 lines each
//   desktop-memory  the same twelve panes in the desktop window: the program's PSS and WebKit's web and
//              network processes (bench_desktop_memory.mjs under Xvfb)
//   page       the page's navigation to first contentful paint in Chromium (startup.mjs)
//
//   node bench/ui/terminal.mjs [--mib 16] [--samples 30] [--only cat,keys,core,desktop,memory,desktop-memory,page]
//   KORVEL_BINARY / KORVEL_BUILD_DIR choose the program; BENCH_SERVE the bench_serve binary (default beside it)
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

import { CHROMIUM, CHROMIUM_ARGS, KORVEL_BINARY, PROMPT, REPO, openFromLauncher, paneIds, sleep, startKorvel, typeLine, waitFor, waitForScreen } from '../../ui/e2e/harness.mjs';
import { makeData, onTheWire } from './data.mjs';
import { benchPageLoad } from './startup.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { WebSocketServer } = require('ws');
const { chromium } = require('playwright-core');

const argv = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = argv.indexOf(`--${name}`);
  return i >= 0 ? argv[i + 1] : fallback;
};
const MIB = Number(opt('mib', 16));
const SAMPLES = Number(opt('samples', 30));
const PROFILE = argv.includes('--profile');
const ONLY = new Set(opt('only', 'cat,keys,core,desktop,memory,desktop-memory,page').split(','));
const WINDOW = 1 << 20;
const CHUNK = 32 << 10;
const FRAME_MS = 1000 / 60;
const COLS = 149;
const ROWS = 44;
const FONT = { fontFamily: '"JetBrains Mono", "Fira Code", "SF Mono", Menlo, Consolas, "Liberation Mono", monospace', fontSize: 13, lineHeight: 1.2 };

const progress = (text) => process.stderr.write(`.. ${text}\n`);
const mibps = (bytes, ms) => bytes / (1 << 20) / (ms / 1000);
const rows = [];
const row = (measure, value, baseline, ratio, goal) => {
  rows.push({ measure, value, baseline, ratio, goal });
  console.log(`${measure}: ${value}${baseline ? ` | baseline ${baseline}` : ''}${ratio ? ` | ratio ${ratio}` : ''} | goal ${goal}`);
};

// --- the bare page --------------------------------------------------------------------------------------

const BARE_HTML = (webgl) => `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/xterm.css"><style>html,body{margin:0;background:#000}</style></head><body>
<div id="t"></div><script src="/xterm.js"></script>${webgl ? '<script src="/addon-webgl.js"></script>' : ''}<script>
const term = new Terminal(Object.assign(${JSON.stringify({ ...FONT, cols: COLS, rows: ROWS, scrollback: 5000 })}, {}));
term.open(document.getElementById('t'));
window.renderer = 'dom';
${webgl ? "try { const gl = new WebglAddon.WebglAddon(); term.loadAddon(gl); window.renderer = 'webgl'; } catch (e) { window.renderer = 'dom (webgl failed: ' + e + ')'; }" : ''}
window.run = () => new Promise((done) => {
  const ws = new WebSocket('ws://' + location.host + '/feed');
  ws.binaryType = 'arraybuffer';
  let t0 = 0;
  ws.onopen = () => { t0 = performance.now(); ws.send('go'); };
  ws.onmessage = (e) => {
    if (typeof e.data === 'string') {
      // the server's word that the last chunk has gone: once parsed, the next frame shows it
      const last = Number(e.data);
      const check = () => window.acked === last ? requestAnimationFrame(() => done(performance.now() - t0)) : setTimeout(check, 1);
      check();
      return;
    }
    const bytes = new Uint8Array(e.data);
    term.write(bytes, () => { window.acked = (window.acked || 0) + 1; ws.send(String(bytes.length)); });
  };
});
</script></body></html>`;

async function barePage(wire, webgl) {
  const ui = join(REPO, 'ui', 'node_modules', '@xterm');
  const files = {
    '/xterm.js': join(ui, 'xterm/lib/xterm.js'),
    '/xterm.css': join(ui, 'xterm/css/xterm.css'),
    '/addon-webgl.js': join(ui, 'addon-webgl/lib/addon-webgl.js'),
  };
  const http = createServer((req, res) => {
    const file = files[req.url];
    if (file) {
      res.writeHead(200, { 'content-type': file.endsWith('.css') ? 'text/css' : 'text/javascript' });
      res.end(readFileSync(file));
    } else {
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(BARE_HTML(webgl));
    }
  });
  const wss = new WebSocketServer({ server: http, path: '/feed' });
  wss.on('connection', (ws) => {
    let at = 0;
    let inFlight = 0;
    let sent = 0;
    const pump = () => {
      while (inFlight < WINDOW && at < wire.length) {
        const piece = wire.subarray(at, Math.min(at + CHUNK, wire.length));
        at += piece.length;
        inFlight += piece.length;
        sent++;
        ws.send(piece);
      }
      if (at === wire.length && sent >= 0) {
        ws.send(String(sent));
        sent = -1;
      }
    };
    ws.on('message', (m) => {
      const text = m.toString();
      if (text !== 'go') inFlight -= Number(text);
      pump();
    });
  });
  await new Promise((r) => http.listen(0, '127.0.0.1', r));
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: webgl ? CHROMIUM_ARGS : [...CHROMIUM_ARGS, '--disable-webgl'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
    await page.goto(`http://127.0.0.1:${http.address().port}/`);
    const renderer = await page.evaluate(() => window.renderer);
    const ms = await page.evaluate(() => window.run());
    return { ms, renderer };
  } finally {
    await browser.close();
    wss.close();
    http.close();
  }
}

// --- Korvel over serve mode -------------------------------------------------------------------------------

// Before the page's scripts: counts one pane's data events and the page's acknowledgements of them, so the
// moment the last byte of the file has been parsed is known whatever draws it.
function pageHook() {
  const b = (window.__bench = { id: null, marker: null, want: 0, got: 0, events: 0, lastEvent: 0, acked: 0, tEnter: 0, probeId: null, probeEvents: 0, probeAcked: 0, echoAt: 0 });
  const Native = window.WebSocket;
  const head = '{"type":"event","name":"pty://data/';
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        const d = event.data;
        if (typeof d !== 'string' || !d.startsWith(head)) return;
        if (b.probeId && d.startsWith(`${head}${b.probeId}"`)) {
          b.probeEvents++;
          b.echoAt ||= performance.now();
        }
        if (!b.id || !d.startsWith(`${head}${b.id}"`)) return;
        b.events++;
        if (b.got >= b.want) return;
        const p = d.indexOf('"payload":"') + 11;
        if (!b.got) {
          // Decoded only until the file's first line shows; after that the size follows from the length.
          const text = atob(d.slice(p, d.length - 2));
          const at = text.indexOf(b.marker);
          if (at < 0) return;
          b.got = text.length - at;
        } else {
          const end = d.length - 2;
          b.got += ((end - p) / 4) * 3 - (d[end - 1] === '=' ? (d[end - 2] === '=' ? 2 : 1) : 0);
        }
        if (b.got >= b.want) b.lastEvent = b.events;
      });
    }
    send(data) {
      if (typeof data === 'string' && data.startsWith('{"type":"ack"')) {
        const m = JSON.parse(data);
        if (b.id && m.name === `pty://data/${b.id}`) b.acked += m.count;
        if (b.probeId && m.name === `pty://data/${b.probeId}`) b.probeAcked += m.count;
      }
      return super.send(data);
    }
  };
  window.addEventListener('keydown', (e) => {
    if (b.id && e.key === 'Enter' && !b.tEnter) b.tEnter = performance.now();
  }, true);
}

async function korvelCat(wire, file, tag, webgl) {
  const ctx = await startKorvel({ viewport: { width: 1300, height: 900 }, webgl });
  try {
    const { page } = ctx;
    await page.addInitScript(pageHook);
    // On SwiftShader the page would pick the DOM renderer by itself.
    if (webgl) await page.addInitScript(() => localStorage.setItem('korvel.terminalRenderer', 'webgl'));
    await page.reload();
    const fileName = join(ctx.home, 'bench.txt');
    writeFileSync(fileName, file);
    const [id] = await openFromLauncher(page, { tiles: ['Shell'] });
    await sleep(500);
    // Sized to the bare page's grid, whatever the window gives the pane.
    const renderer = await page.evaluate((id) => document.querySelector(`[data-terminal-id="${id}"] .xterm-rows`) ? 'dom' : 'webgl', id);
    await typeLine(page, id, `stty cols ${COLS} rows ${ROWS}; clear`);
    await sleep(300);
    await page.evaluate(({ id, marker, want }) => Object.assign(window.__bench, { id, marker, want }), { id, marker: `KORVEL-BENCH-BEGIN ${tag}`, want: wire.length });
    await page.locator(`[data-terminal-id="${id}"] .xterm-screen`).click();
    await page.keyboard.type(`cat ${fileName}`);
    const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
    if (cdp) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 1000 });
      await cdp.send('Profiler.start');
    }
    await page.keyboard.press('Enter');
    const ms = await page.evaluate(() => new Promise((done) => {
      const b = window.__bench;
      const check = () => (b.lastEvent && b.acked >= b.lastEvent ? requestAnimationFrame(() => done(performance.now() - b.tEnter)) : setTimeout(check, 1));
      check();
    }));
    if (cdp) printProfile((await cdp.send('Profiler.stop')).profile);
    const size = await page.evaluate((id) => {
      const el = document.querySelector(`[data-terminal-id="${id}"] .xterm-screen`);
      return `${el.clientWidth}x${el.clientHeight}px`;
    }, id);
    return { ms, renderer, size };
  } finally {
    await ctx.close();
  }
}

// Self time per function, the top of the list, and the idle share.
function printProfile(profile) {
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  for (let i = 0; i < profile.samples.length; i++) {
    const f = byId.get(profile.samples[i]).callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`profile: ${total.toFixed(0)} ms sampled on the page's thread; top self time:`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${ms.toFixed(0).padStart(7)} ms ${((ms / total) * 100).toFixed(1).padStart(5)} %  ${key}`);
}

async function benchCat() {
  const tag = randomUUID();
  const file = makeData(MIB << 20, tag);
  const wire = onTheWire(file);
  for (const webgl of argv.includes('--dom') ? [false] : [false, true]) {
    const name = webgl ? 'WebGL' : 'DOM';
    progress(`cat, ${name}: bare page`);
    const bare = await barePage(wire, webgl);
    progress(`cat, ${name}: Korvel`);
    const korvel = await korvelCat(wire, file, tag, webgl);
    const k = mibps(wire.length, korvel.ms);
    const b = mibps(wire.length, bare.ms);
    row(`cat ${MIB} MiB, ${COLS}x${ROWS}, ${name} (page drew with ${korvel.renderer}, bare with ${bare.renderer})`,
      `${k.toFixed(2)} MiB/s (${korvel.ms.toFixed(0)} ms)`, `bare xterm.js page ${b.toFixed(2)} MiB/s (${bare.ms.toFixed(0)} ms)`,
      (k / b).toFixed(2), '>= 1.0 (bar 0.9)');
  }
}

// --- twelve panes: keystrokes and memory --------------------------------------------------------------------

// A key whose echo never came (10 s) counts as the longest wait there is.
function stats(xs) {
  const lost = xs.filter((x) => !Number.isFinite(x)).length;
  xs = xs.map((x) => (Number.isFinite(x) ? x : Infinity)).sort((a, b) => a - b);
  return { median: xs[Math.floor(xs.length / 2)], p95: xs[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))], max: xs[xs.length - 1], lost };
}

// keydown until the echo is drawn: the DOM renderer's rows changing to show it, or with WebGL the first frame
// after the page acknowledged (parsed) the echo.
async function keystrokes(page, id, samples) {
  const letters = 'qwertzuiopasdfghjklyxcvbnm';
  const out = [];
  // Clicked only when the pane lacks the keyboard: a page busy with eleven floods may miss a click's deadline.
  const focused = await page.evaluate((id) => document.querySelector(`[data-terminal-id="${id}"]`).contains(document.activeElement), id);
  if (!focused) await page.locator(`[data-terminal-id="${id}"] .xterm-screen`).click();
  let typed = '';
  for (let i = 0; i < samples; i++) {
    if (typed.length === 20) {
      await page.keyboard.press('Control+U');
      await sleep(100);
      typed = '';
    }
    const ch = letters[i % letters.length];
    typed += ch;
    await page.evaluate(({ id, expect }) => {
      const rows = document.querySelector(`[data-terminal-id="${id}"] .xterm-rows`);
      const b = window.__bench;
      window.__probe = new Promise((res) => {
        let t0 = 0;
        let acked0 = 0;
        window.addEventListener('keydown', () => {
          t0 = performance.now();
          b.probeId = id;
          b.echoAt = 0;
          acked0 = b.probeAcked;
          if (!rows) {
            const poll = () => (b.probeAcked > acked0 ? requestAnimationFrame(() => res([performance.now() - t0, b.echoAt - t0])) : setTimeout(poll, 0));
            poll();
          }
        }, { capture: true, once: true });
        if (!rows) return;
        const obs = new MutationObserver(() => {
          if (t0 && rows.textContent.replace(/\u00a0/g, ' ').includes(expect)) {
            obs.disconnect();
            res([performance.now() - t0, b.echoAt ? b.echoAt - t0 : NaN]);
          }
        });
        obs.observe(rows, { subtree: true, childList: true, characterData: true });
      });
    }, { id, expect: `$ ${typed}` });
    await page.keyboard.press(ch);
    out.push(await Promise.race([page.evaluate(() => window.__probe), sleep(10_000).then(() => [NaN, NaN])]));
    await sleep(30);
  }
  await page.keyboard.press('Control+U');
  return { ...stats(out.map((o) => o[0])), arrive: stats(out.map((o) => o[1])) };
}

function pssKiB(pid) {
  try {
    return Number(/^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'latin1'))[1]);
  } catch {
    return 0;
  }
}

// The browser of this run (its HOME is the run's own) and its descendants, PSS summed per process type
// (browser, renderer, gpu-process, ...).
function chromiumPss(home) {
  const parent = new Map();
  const roots = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parent.set(Number(entry), Number(readFileSync(`/proc/${entry}/stat`, 'latin1').split(') ')[1].split(' ')[1]));
      const cmd = readFileSync(`/proc/${entry}/cmdline`, 'latin1');
      if (cmd.includes('chromium') && !cmd.includes('--type=') && readFileSync(`/proc/${entry}/environ`, 'latin1').includes(`HOME=${home}\0`)) roots.push(Number(entry));
    } catch {
      // gone, or not ours
    }
  }
  const byType = {};
  for (const [pid] of parent) {
    let p = pid;
    while (p > 1 && !roots.includes(p)) p = parent.get(p) ?? 0;
    if (p <= 1) continue;
    let cmd = '';
    try {
      cmd = readFileSync(`/proc/${pid}/cmdline`, 'latin1');
    } catch {
      continue;
    }
    if (!cmd.includes('chromium')) continue;
    const type = /--type=([a-z-]+)/.exec(cmd)?.[1] ?? 'browser';
    byType[type] = (byType[type] ?? 0) + pssKiB(pid);
  }
  return byType;
}

const mb = (kib) => `${(kib / 1024).toFixed(0)} MiB`;

async function benchPanes() {
  const webgl = argv.includes('--webgl');
  const ctx = await startKorvel({ viewport: { width: 1600, height: 1000 }, webgl });
  try {
    const { page } = ctx;
    await page.addInitScript(pageHook);
    // On SwiftShader the page would pick the DOM renderer by itself.
    if (webgl) await page.addInitScript(() => localStorage.setItem('korvel.terminalRenderer', 'webgl'));
    await page.reload();
    await openFromLauncher(page, { tiles: ['Shell'] });
    for (let i = 1; i < 12; i++) await page.keyboard.press('Control+Shift+D');
    const ids = await waitFor(async () => {
      const all = await paneIds(page);
      return all.length === 12 && all;
    }, { what: '12 panes', timeout: 30_000 });
    for (const id of ids) await waitForScreen(page, id, PROMPT, { timeout: 20_000 });
    const probe = ids[11];
    const floods = ids.slice(0, 11);
    const name = webgl ? 'WebGL' : 'DOM';

    if (ONLY.has('memory')) {
      progress('memory: twelve panes of 5,000 lines');
      const lines = Array.from({ length: 5200 }, (_, i) => `${String(i).padStart(5, '0')} \x1b[32magent\x1b[0m output line with some words, a path src/panes/index.ts:${i} and a number ${i * 7919}`).join('\n');
      writeFileSync(join(ctx.home, 'lines.txt'), `${lines}\n`);
      for (const id of ids) await typeLine(page, id, 'cat ~/lines.txt; echo DONE_$((40+2))');
      for (const id of ids) await waitForScreen(page, id, /^DONE_42$/m, { timeout: 60_000 });
      await sleep(2000);
      const core = pssKiB(ctx.server.pid);
      const chrome = chromiumPss(ctx.home);
      const renderer = chrome.renderer ?? 0;
      row(`memory, 12 panes x 5,000 lines (${name})`, `core PSS ${mb(core)}, renderer ${mb(renderer)}, gpu process ${mb(chrome['gpu-process'] ?? 0)}, browser ${mb(chrome.browser ?? 0)}`,
        'core 28 MiB, renderer 157 MiB before', null, 'core <= 30 MB, whole program <= 350 MB');
      for (const id of ids) await typeLine(page, id, 'clear');
    }

    if (ONLY.has('keys')) {
      const fmt = (s) => `median ${s.median.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, max ${s.max.toFixed(1)} ms${s.lost ? `, ${s.lost} of ${SAMPLES} never echoed within 10 s` : ''} (echo reached the page: median ${s.arrive.median.toFixed(1)}, p95 ${s.arrive.p95.toFixed(1)} ms)`;
      const frames = (s) => `median ${(s.median / FRAME_MS).toFixed(2)}, p95 ${(s.p95 / FRAME_MS).toFixed(2)} frames`;
      // The ten other floods wait for a file: once eleven panes flood, a click may not reach the page in time.
      const go = join(ctx.home, 'go');
      for (const id of floods.slice(1)) await typeLine(page, id, `while [ ! -e ${go} ]; do sleep 0.2; done; while :; do cat /etc/services; done`);
      progress('keystrokes: idle');
      const idle = await keystrokes(page, probe, SAMPLES);
      row(`keystroke to paint, idle (${name})`, fmt(idle), `one frame ${FRAME_MS.toFixed(1)} ms`, frames(idle), 'median <= 16.7 ms (bar 20)');
      progress('keystrokes: one pane floods');
      await typeLine(page, floods[0], 'while :; do cat /etc/services; done');
      await sleep(1000);
      const one = await keystrokes(page, probe, SAMPLES);
      row(`keystroke to paint, one other pane floods (${name})`, fmt(one), `one frame ${FRAME_MS.toFixed(1)} ms`, frames(one), 'p95 <= 33 ms (bar 100)');
      progress('keystrokes: eleven panes flood');
      writeFileSync(go, '');
      await sleep(2000);
      const eleven = await keystrokes(page, probe, SAMPLES);
      row(`keystroke to paint, eleven other panes flood (${name})`, fmt(eleven), `one frame ${FRAME_MS.toFixed(1)} ms`, frames(eleven), 'p95 <= 50 ms (bar 150)');
    }
  } finally {
    await ctx.close();
  }
}

// --- the core, and the desktop window ----------------------------------------------------------------------

function benchCore() {
  const serve = process.env.BENCH_SERVE || join(dirname(KORVEL_BINARY), 'bench', 'bench_serve');
  if (!existsSync(serve)) {
    row('core delivery vs raw pty', `not measured: no ${serve}`, null, null, '>= 0.9 (bar 0.8)');
    return;
  }
  progress('core delivery (bench_serve)');
  const ratios = [];
  let line = '';
  for (let i = 0; i < 3; i++) {
    const r = spawnSync(serve, ['--mib', String(Math.max(MIB, 32)), '--samples', '50'], { encoding: 'utf8', timeout: 300_000 });
    line = /^throughput:.*$/m.exec(r.stdout)?.[0] ?? `bench_serve failed: ${r.stderr}`;
    const m = /ratio ([\d.]+)/.exec(line);
    if (m) ratios.push(Number(m[1]));
  }
  ratios.sort((a, b) => a - b);
  row('core delivery to a WebSocket client', `ratios of 3 runs ${ratios.join(', ')} (last: ${line.replace('throughput: ', '')})`, 'raw read of the same pty', ratios[1]?.toFixed(3), '>= 0.9 (bar 0.8)');
}

function benchDesktop() {
  progress('desktop start (Xvfb)');
  const r = spawnSync('bash', [join(REPO, 'tests/desktop/with-display.sh'), 'node', join(REPO, 'bench/bench_desktop.mjs'), resolve(KORVEL_BINARY), '--mib', '4', '--samples', '20'],
    { encoding: 'utf8', timeout: 300_000 });
  const lines = (r.stdout.match(/^cold start:.*$/gm) ?? []).map((l) => l.replace('cold start: ', ''));
  const fcp = /^cold start: process start to first contentful paint, median of \d+: (\d+) ms/m.exec(r.stdout);
  row('desktop window, process start to first contentful paint', fcp ? `${fcp[1]} ms` : `not measured: ${r.stderr.slice(-300)}`,
    lines.join('; ') || null, fcp ? `${(Number(fcp[1]) / 1000).toFixed(2)} of the 1 s goal` : null, '<= 1.0 s (bar 1.3 s)');
}

function benchDesktopMemory() {
  progress('desktop memory, twelve panes of 5,000 lines (Xvfb)');
  const r = spawnSync('bash', [join(REPO, 'tests/desktop/with-display.sh'), 'node', join(REPO, 'bench/bench_desktop_memory.mjs'), resolve(KORVEL_BINARY)],
    { encoding: 'utf8', timeout: 300_000 });
  const m = /^memory, .*?\(desktop window\): (.*?) \| baseline: (.*?) \| goal (.*)$/m.exec(r.stdout);
  const where = /^ {2}where it goes (.*)$/m.exec(r.stdout)?.[1];
  row('memory, 12 panes x 5,000 lines (desktop window)', m ? `${m[1]}${where ? `; where it goes ${where}` : ''}` : `not measured: ${r.stderr.slice(-300)}`,
    m ? m[2] : null, null, m ? m[3] : 'core <= 30 MB, whole program <= 350 MB');
}

async function main() {
  console.log(`program: ${KORVEL_BINARY}; ${MIB} MiB; ${SAMPLES} keystrokes per case; ${new Date().toISOString()}`);
  if (ONLY.has('cat')) await benchCat();
  if (ONLY.has('keys') || ONLY.has('memory')) await benchPanes();
  if (ONLY.has('core')) benchCore();
  if (ONLY.has('desktop')) benchDesktop();
  if (ONLY.has('desktop-memory')) benchDesktopMemory();
  if (ONLY.has('page')) {
    const r = await benchPageLoad({ progress });
    row(r.measure, r.value, r.baseline, r.ratio, r.goal);
  }
  console.log('\n| measure | figure | baseline (same run) | ratio | goal |\n|---|---|---|---|---|');
  for (const r of rows) console.log(`| ${r.measure} | ${r.value} | ${r.baseline ?? ''} | ${r.ratio ?? ''} | ${r.goal} |`);
}

main().catch((error) => {
  console.error(`bench failed: ${error.stack || error}`);
  process.exitCode = 1;
});
