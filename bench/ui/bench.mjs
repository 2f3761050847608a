// UI benchmark, one run, every baseline measured in the same run:
//   throughput  `cat` of a large mixed-text file in one pane, from Enter until the pane shows the line after
//               it, against (a) the core's own delivery of the same `cat` to a bare WebSocket client and
//               (b) @xterm/headless parsing the same bytes in Node; plus a checksum of every byte the page
//               received for the pane
//   keystroke   a key typed into a second pane until it is drawn, while the first pane floods and while idle
//
//   node bench/ui/bench.mjs [--mib N] [--samples N] [--profile]   (KORVEL_BUILD_DIR / KORVEL_BINARY choose the program)
//   --profile prints where the page spent its time during the end-to-end run (the profiler slows it down)
import { createRequire } from 'node:module';
import { randomUUID } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { fnv1a, makeData, onTheWire } from './data.mjs';
import { PROMPT, KORVEL_BINARY, openFromLauncher, paneIds, screenText, sleep, startKorvel, typeLine, waitFor, waitForScreen } from '../../ui/e2e/harness.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const WebSocket = require('ws');
const { Terminal } = require('@xterm/headless');

const opt = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const MIB = opt('mib', 96);
const SAMPLES = opt('samples', 40);
const PROFILE = process.argv.includes('--profile');
const FRAME_MS = 1000 / 60;
const DONE_TEXT = 'BENCH_DONE_42'; // typed as BENCH_DONE_$((6*7)), so the command line itself never shows it

// CPU seconds used so far by the processes of the run, by role, to show where an end-to-end second goes.
function cpuByRole(ctx) {
  const roles = {};
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let cmd;
    let stat;
    try {
      cmd = readFileSync(`/proc/${entry}/cmdline`, 'latin1');
      stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
    } catch {
      continue;
    }
    let role = null;
    if (Number(entry) === ctx.server.pid) role = 'core';
    else if (Number(entry) === process.pid) role = 'node (playwright)';
    else if (cmd.startsWith('/usr/lib/chromium/chromium')) role = `chromium ${/--type=([a-z-]+)/.exec(cmd)?.[1] ?? 'browser'}`;
    if (!role) continue;
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    roles[role] = (roles[role] ?? 0) + (Number(f[11]) + Number(f[12])) / 100;
  }
  return roles;
}

function cpuSpent(before, after) {
  return Object.entries(after)
    .map(([role, t]) => [role, t - (before[role] ?? 0)])
    .filter(([, t]) => t >= 0.05)
    .sort((a, b) => b[1] - a[1])
    .map(([role, t]) => `${role} ${t.toFixed(1)} s`)
    .join(', ');
}

const progress = (text) => process.stderr.write(`.. ${text}\n`);
const mibps = (bytes, ms) => bytes / (1 << 20) / (ms / 1000);

// --- (a) the core's own delivery ------------------------------------------------------------------------

async function coreDelivery(ctx, file, expectBytes) {
  const ws = new WebSocket(`ws://${ctx.host}/bridge?token=${ctx.token}`);
  await new Promise((res, rej) => {
    ws.once('open', res);
    ws.once('error', rej);
  });
  const id = 'bench-core';
  const dataHead = `{"type":"event","name":"pty://data/${id}","payload":"`;
  const exitName = `"pty://exit/${id}"`;
  let bytes = 0;
  let events = 0;
  let start = 0;
  const done = new Promise((res, rej) => {
    ws.on('message', (raw) => {
      const text = raw.toString();
      if (text.startsWith(dataHead)) {
        // Decoded size from the base64 length: the client reads, it does not decode (as bench_serve).
        const end = text.length - 2;
        const len = end - dataHead.length;
        const pad = text[end - 1] === '=' ? (text[end - 2] === '=' ? 2 : 1) : 0;
        bytes += (len / 4) * 3 - pad;
        events++;
      } else if (text.includes(exitName)) {
        res(performance.now() - start);
      } else if (text.includes('"ok":false')) {
        rej(new Error(text));
      }
    });
  });
  start = performance.now();
  ws.send(JSON.stringify({ type: 'invoke', id: 1, cmd: 'pty_spawn', args: { options: { id, cols: 120, rows: 32, shell: '/bin/sh', args: ['-c', `cat '${file}'`] } } }));
  const ms = await done;
  ws.close();
  if (bytes !== expectBytes) console.error(`core delivery: got ${bytes} bytes, expected ${expectBytes}`);
  return { ms, bytes, chunk: bytes / events };
}

// --- (b) @xterm/headless's parse rate --------------------------------------------------------------------

async function headlessParse(wire, chunk, cols, rows) {
  const term = new Terminal({ cols, rows, scrollback: 5000, allowProposedApi: true });
  // xterm drops writes beyond 50 MB queued; keep about a megabyte in flight, as a flow-controlled pane would.
  const inFlight = Math.max(1, Math.ceil((1 << 20) / chunk));
  const start = performance.now();
  await new Promise((res) => {
    let at = 0;
    let pending = 0;
    const pump = () => {
      while (pending < inFlight && at < wire.length) {
        const piece = wire.subarray(at, Math.min(at + chunk, wire.length));
        at += piece.length;
        pending++;
        term.write(piece, () => {
          pending--;
          if (at < wire.length) pump();
          else if (pending === 0) res();
        });
      }
    };
    pump();
  });
  const ms = performance.now() - start;
  term.dispose();
  return ms;
}

// --- the page ---------------------------------------------------------------------------------------------

// Installed before the page's own scripts: sees every bridge message first and checksums the bytes of one
// pane's data events from the file's first line on, so a lost or doubled chunk shows.
function pageHook() {
  const b = (window.__bench = { probeId: null, echoAt: 0, id: null, marker: null, want: 0, got: 0, hash: 0x811c9dc5, carry: '', tEnter: 0, tFirst: 0, tLast: 0, tDone: 0 });
  const Native = window.WebSocket;
  const head = '{"type":"event","name":"pty://data/';
  const feed = (bin) => {
    if (!b.got && b.marker) {
      const text = b.carry + bin;
      const at = text.indexOf(b.marker);
      if (at < 0) {
        b.carry = text.slice(-b.marker.length);
        return;
      }
      bin = text.slice(at);
      b.tFirst = performance.now();
    }
    let h = b.hash;
    const n = Math.min(bin.length, b.want - b.got);
    for (let i = 0; i < n; i++) h = Math.imul(h ^ bin.charCodeAt(i), 0x01000193);
    b.hash = h;
    b.got += n;
    if (n && b.got === b.want) b.tLast = performance.now();
  };
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        const d = event.data;
        if (typeof d !== 'string' || !d.startsWith(head)) return;
        // The first output of the keystroke pane after a key: when its echo reached the page.
        if (b.probeId && !b.echoAt && d.startsWith(`${head}${b.probeId}"`)) b.echoAt = performance.now();
        if (!b.id || !d.startsWith(`${head}${b.id}"`)) return;
        const p = d.indexOf('"payload":"') + 11;
        feed(atob(d.slice(p, d.length - 2)));
      });
    }
  };
  window.addEventListener('keydown', (e) => {
    if (b.id && e.key === 'Enter' && !b.tEnter) b.tEnter = performance.now();
  }, true);
}

async function openTwoShells(ctx) {
  const { page } = ctx;
  await openFromLauncher(page, { tiles: ['Shell'] });
  await page.keyboard.press('Control+Shift+D');
  const ids = await waitFor(async () => {
    const ids = await paneIds(page);
    return ids.length === 2 && ids;
  }, { what: 'the second pane' });
  for (const id of ids) await waitForScreen(page, id, PROMPT);
  return ids;
}

async function endToEnd(ctx, ids, fileName, wire, tag) {
  const { page } = ctx;
  const [flood] = ids;
  await typeLine(page, flood, 'stty size');
  const size = await waitForScreen(page, flood, /^(\d+) (\d+)$/m);
  const [, rows, cols] = /^(\d+) (\d+)$/m.exec(size).map(Number);
  await page.evaluate(({ id, marker, want }) => Object.assign(window.__bench, { id, marker, want }), {
    id: flood, marker: `KORVEL-BENCH-BEGIN ${tag}`, want: wire.length,
  });
  await typeLine(page, flood, `clear; cat ${fileName}; echo BENCH_DONE_$((6*7))`);
  // Polled in the page every frame: the moment the line after the file is on screen.
  await page.evaluate(({ id, text }) => new Promise((res) => {
    const rows = document.querySelector(`[data-terminal-id="${id}"] .xterm-rows`);
    const tick = () => {
      if (rows.textContent.includes(text)) {
        window.__bench.tDone = performance.now();
        res();
      } else requestAnimationFrame(tick);
    };
    tick();
  }), { id: flood, text: DONE_TEXT });
  const b = await page.evaluate(() => ({ ...window.__bench, hash: window.__bench.hash >>> 0 }));
  const screen = await screenText(page, flood);
  const tailOk = screen.includes(`KORVEL-BENCH-END ${tag}\n${DONE_TEXT}`);
  return { ...b, rows, cols, tailOk };
}

async function keystrokes(ctx, id, samples) {
  const { page } = ctx;
  const letters = 'qwertzuiopasdfghjklyxcvbnm';
  const out = [];
  await page.locator(`[data-terminal-id="${id}"] .xterm-screen`).click();
  let typed = '';
  for (let i = 0; i < samples; i++) {
    if (typed.length === 20) {
      await page.keyboard.press('Control+U');
      await waitForScreen(page, id, PROMPT);
      typed = '';
    }
    const ch = letters[i % letters.length];
    typed += ch;
    await page.evaluate(({ id, expect }) => {
      const rows = document.querySelector(`[data-terminal-id="${id}"] .xterm-rows`);
      window.__probe = new Promise((res) => {
        let t0 = 0;
        window.addEventListener('keydown', () => {
          t0 = performance.now();
          Object.assign(window.__bench, { probeId: id, echoAt: 0 });
        }, { capture: true, once: true });
        const obs = new MutationObserver(() => {
          if (t0 && rows.textContent.replace(/\u00a0/g, ' ').includes(expect)) {
            obs.disconnect();
            const echoAt = window.__bench.echoAt;
            res({ total: performance.now() - t0, arrive: echoAt ? echoAt - t0 : NaN });
          }
        });
        obs.observe(rows, { subtree: true, childList: true, characterData: true });
      });
    }, { id, expect: `$ ${typed}` });
    await page.keyboard.press(ch);
    out.push(await page.evaluate(() => window.__probe));
  }
  await page.keyboard.press('Control+U');
  const stats = (xs) => {
    xs = xs.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
    return { median: xs[Math.floor(xs.length / 2)], p95: xs[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))], max: xs[xs.length - 1] };
  };
  return { ...stats(out.map((o) => o.total)), arrive: stats(out.map((o) => o.arrive)) };
}

async function startProfile(page) {
  await page.context().browser().startTracing(page, { categories: ['devtools.timeline', 'blink'] });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 1000 });
  await cdp.send('Profiler.start');
  return cdp;
}

// Self time per function, the top of the list.
async function printProfile(page, cdp) {
  const { profile } = await cdp.send('Profiler.stop');
  // The renderer's main-thread work by kind (style, layout, paint, script...), from the timeline trace.
  const trace = JSON.parse((await page.context().browser().stopTracing()).toString());
  const events = trace.traceEvents ?? trace;
  const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const kinds = new Map();
  for (const e of events) {
    if (e.ph !== 'X' || !main || e.pid !== main.pid || e.tid !== main.tid) continue;
    if (!['UpdateLayoutTree', 'Layout', 'Paint', 'PrePaint', 'Layerize', 'FunctionCall', 'EventDispatch', 'TimerFire', 'FireAnimationFrame', 'RunMicrotasks', 'ParseHTML', 'Commit', 'UpdateLayer', 'HitTest', 'MajorGC', 'MinorGC'].includes(e.name)) continue;
    kinds.set(e.name, (kinds.get(e.name) ?? 0) + e.dur / 1000);
  }
  console.log(`trace:      renderer main thread by kind (nested kinds overlap): ${[...kinds].sort((a, b) => b[1] - a[1]).map(([k, ms]) => `${k} ${ms.toFixed(0)} ms`).join(', ')}`);
  const self = new Map();
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const dt = profile.timeDeltas;
  for (let i = 0; i < profile.samples.length; i++) {
    const n = byId.get(profile.samples[i]);
    const f = n.callFrame;
    const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}:${f.columnNumber}`;
    self.set(key, (self.get(key) ?? 0) + (dt[i] ?? 0) / 1000);
  }
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  console.log(`profile:    page main thread, ${total.toFixed(0)} ms sampled; top self time:`);
  for (const [key, ms] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 20)) {
    console.log(`  ${ms.toFixed(0).padStart(7)} ms ${((ms / total) * 100).toFixed(1).padStart(5)} %  ${key}`);
  }
}

async function main() {
  let ctx;
  // An interrupted run still ends the server, its shells and the browser.
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.once(signal, () => {
      (ctx ? ctx.close() : Promise.resolve()).finally(() => process.exit(130));
    });
  }
  console.log(`program: ${KORVEL_BINARY}; ${MIB} MiB of mixed text; ${SAMPLES} keystrokes per case`);
  ctx = await startKorvel({ viewport: { width: 1600, height: 1000 } });
  try {
    await ctx.page.addInitScript(pageHook);
    const tag = randomUUID();
    const file = makeData(MIB << 20, tag);
    const fileName = join(ctx.home, 'bench.txt');
    writeFileSync(fileName, file);
    const wire = onTheWire(file);
    const wantHash = fnv1a(wire);

    // Every page receives every terminal's output and a page acknowledges only its own panes' output, so the
    // core's own rate is taken with no page connected.
    await ctx.page.goto('about:blank');
    progress('core delivery');
    const core = await coreDelivery(ctx, fileName, wire.length);
    await ctx.page.goto(ctx.url);
    progress('two shell panes');
    const ids = await openTwoShells(ctx);
    progress('end to end');
    const cdp = PROFILE ? await startProfile(ctx.page) : null;
    const cpu0 = cpuByRole(ctx);
    const e2e = await endToEnd(ctx, ids, fileName, wire, tag);
    const cpu = cpuSpent(cpu0, cpuByRole(ctx));
    if (cdp) await printProfile(ctx.page, cdp);
    progress('headless parse');
    const parseMs = await headlessParse(wire, Math.round(core.chunk), e2e.cols, e2e.rows);

    const e2eMs = e2e.tDone - e2e.tEnter;
    const rate = { e2e: mibps(wire.length, e2eMs), core: mibps(wire.length, core.ms), parse: mibps(wire.length, parseMs) };
    const lost = e2e.got !== wire.length || e2e.hash !== wantHash;
    console.log(`data:       ${(wire.length / (1 << 20)).toFixed(1)} MiB on the wire (file + CR per LF), pane ${e2e.cols}x${e2e.rows}`);
    console.log(`core:       delivered to a bare WebSocket client at ${rate.core.toFixed(0)} MiB/s (${core.ms.toFixed(0)} ms, mean event ${(core.chunk / 1024).toFixed(1)} KiB)`);
    console.log(`parse:      @xterm/headless parses it at ${rate.parse.toFixed(0)} MiB/s (${parseMs.toFixed(0)} ms)`);
    console.log(`end to end: ${rate.e2e.toFixed(1)} MiB/s (${e2eMs.toFixed(0)} ms from Enter to the line after the file; last byte reached the page after ${(e2e.tLast - e2e.tEnter).toFixed(0)} ms)`);
    console.log(`ratios:     end to end / parse ${(rate.e2e / rate.parse).toFixed(2)} (aim >= 0.80), end to end / core ${(rate.e2e / rate.core).toFixed(2)}; goal >= 20 MB/s: ${rate.e2e * 1.048576 >= 20 ? 'met' : 'MISSED'}`);
    console.log(`cpu:        during end to end: ${cpu}`);
    console.log(`integrity:  ${lost ? `LOST OR CHANGED BYTES: page got ${e2e.got} of ${wire.length}, checksum ${e2e.hash.toString(16)} vs ${wantHash.toString(16)}` : `no byte lost (${e2e.got} bytes, FNV-1a ${wantHash.toString(16)})`}; screen ends with the file's last line: ${e2e.tailOk ? 'yes' : 'NO'}`);

    const [flood, quiet] = ids;
    progress('keystrokes');
    const idle = await keystrokes(ctx, quiet, SAMPLES);
    await typeLine(ctx.page, flood, `while :; do cat ${fileName}; done`);
    await sleep(500);
    const busy = await keystrokes(ctx, quiet, SAMPLES);
    await ctx.page.locator(`[data-terminal-id="${flood}"] .xterm-screen`).click();
    await ctx.page.keyboard.press('Control+C');
    const fmt = (l) =>
      `median ${l.median.toFixed(1)} ms, p95 ${l.p95.toFixed(1)} ms, max ${l.max.toFixed(1)} ms ` +
      `(echo reached the page: median ${l.arrive.median?.toFixed(1)} ms, p95 ${l.arrive.p95?.toFixed(1)} ms)`;
    console.log(`keystroke:  idle ${fmt(idle)}`);
    console.log(`keystroke:  while the other pane floods ${fmt(busy)}; median / one frame (${FRAME_MS.toFixed(1)} ms) ${(busy.median / FRAME_MS).toFixed(2)}, goal <= 1: ${busy.median <= FRAME_MS ? 'met' : 'MISSED'}`);
  } finally {
    const { orphans } = await ctx.close();
    if (orphans.length) console.error(`orphan processes killed: ${orphans.join(' ')}`);
  }
}

main().catch((error) => {
  console.error(`bench failed: ${error.stack || error}`);
  process.exitCode = 1;
});
