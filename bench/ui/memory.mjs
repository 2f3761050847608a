// Memory benchmark, one run, baselines measured in the same run:
//   capture  twelve shell panes with 1,200 lines each; a capture as the 20-second timer runs it (panes read one
//            per task, scanning in a worker) against the same capture in one stretch on the page's thread (as
//            a page that is going away runs it). Figures: the longest stretch the page's thread is held and
//            the total, from the capture's own performance measures and from a Chromium trace.
//   graph    320 notes over 8 workspaces, the graph view while its layout settles: frame intervals and the
//            time each frame's work takes (trace), against the same page idle in its notes view.
//
//   node bench/ui/memory.mjs [--lines N] [--notes N]     (KORVEL_BUILD_DIR / KORVEL_BINARY choose the program)
import { existsSync, mkdirSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { PROMPT, finish, openFromLauncher, paneIds, sleep, startKorvel, typeLine, waitFor, waitForScreen } from '../../ui/e2e/harness.mjs';

const opt = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const LINES = opt('lines', 1200);
const NOTES = opt('notes', 320);
const PANES = 12;
const FRAME_MS = 1000 / 60;

// What an agent's session looks like: asks, actions, tool output with colours, long lines.
function transcript(lines, seed) {
  const out = [];
  const colours = ['\x1b[32m', '\x1b[1;34m', '\x1b[38;5;208m', '\x1b[2m'];
  for (let i = 0; i < lines; i++) {
    const k = (i * 7 + seed) % 23;
    if (k === 0) out.push(`> please refactor module ${i} and keep the tests green`);
    else if (k === 1) out.push(`• Edited src/module_${i}.ts (+${i % 40} -${i % 9})`);
    else if (k === 2) out.push(`Ran npm test -- --grep "case ${i}"`);
    else if (k === 3) out.push('x'.repeat(180 + (i % 60)));
    else out.push(`${colours[i % colours.length]}${String(i).padStart(5, '0')}\x1b[0m  const value_${i} = compute(${i}, "agent output line with some words");`);
  }
  return out.join('\n') + '\n';
}

function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  const sum = values.reduce((a, b) => a + b, 0);
  return { n: values.length, max: sorted.at(-1) ?? 0, sum, median: at(0.5), p95: at(0.95), mean: values.length ? sum / values.length : 0 };
}

const ms = (v) => `${v.toFixed(1)} ms`;

// Main-thread tasks of the page's renderer in a Chromium trace, each as [start µs, duration ms].
function rendererTasks(trace, name = 'RunTask') {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? [];
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  return events.filter((e) => e.name === name && e.ph === 'X' && main.has(`${e.pid}:${e.tid}`)).map((e) => [e.ts, e.dur / 1000]);
}

// The page's tasks that hold a measure of the given name, with their thread (CPU) time in ms: unlike the
// measures' wall time, it does not count the time the thread waited for a core on a busy machine.
function measuredTaskCpu(trace, measure) {
  const events = JSON.parse(trace.toString('utf8')).traceEvents ?? [];
  const main = new Set(events.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
  const tasks = events.filter((e) => e.name === 'RunTask' && e.ph === 'X' && main.has(`${e.pid}:${e.tid}`));
  const begins = new Map();
  const spans = [];
  for (const e of events) {
    if (e.name !== measure) continue;
    if (e.ph === 'b') begins.set(e.id ?? e.id2?.local, e.ts);
    else if (e.ph === 'e' && begins.has(e.id ?? e.id2?.local)) spans.push([begins.get(e.id ?? e.id2?.local), e.ts]);
  }
  const held = new Set();
  for (const [from, to] of spans) {
    const task = tasks.find((t) => t.ts <= from && t.ts + t.dur >= to);
    if (task) held.add(task);
  }
  return [...held].map((t) => (t.tdur ?? t.dur) / 1000);
}

async function traced(browser, page, work) {
  await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink.user_timing', 'toplevel'] });
  let failure = null;
  try {
    await work();
  } catch (error) {
    failure = error;
  }
  const trace = await browser.stopTracing();
  if (failure) throw failure;
  return trace;
}

async function measures(page, name) {
  return page.evaluate((n) => performance.getEntriesByName(n).map((e) => e.duration), name);
}

async function clearMeasures(page) {
  await page.evaluate(() => performance.clearMeasures());
}

async function benchCapture(ctx) {
  const { page } = ctx;
  mkdirSync(join(ctx.desktop, 'bench-memory'));
  for (let i = 0; i < PANES; i++) writeFileSync(join(ctx.home, `t${i}.txt`), transcript(LINES, i));
  await openFromLauncher(page, { folder: 'bench-memory', panes: 1, tiles: ['Shell'] });
  for (let i = 1; i < PANES; i++) await page.keyboard.press('Control+Shift+D');
  const ids = await waitFor(async () => {
    const all = await paneIds(page);
    return all.length === PANES && all;
  }, { what: `${PANES} panes`, timeout: 30_000 });
  for (const [i, id] of ids.entries()) {
    await waitForScreen(page, id, PROMPT, { timeout: 20_000 });
    await typeLine(page, id, `cat ~/t${i}.txt; echo DONE_$((40+2))`);
  }
  for (const id of ids) await waitForScreen(page, id, /^DONE_42$/m, { timeout: 60_000 });
  await sleep(1500);

  const vault = join(ctx.home, '.korvel', 'memory', 'bench-memory');
  const project = join(ctx.desktop, 'bench-memory', '.korvel', 'MEMORY.md');
  const written = () => (existsSync(project) ? statSync(project).mtimeMs : 0);

  const runs = { sliced: [], leaving: [] };
  for (let round = 0; round < 3; round++) {
    // sliced: the timer's capture (blur runs the same path)
    await clearMeasures(page);
    const before = written();
    // A new second, so the note differs and is written.
    await sleep(1100);
    const trace = await traced(ctx.browser, page, async () => {
      const t0 = Date.now();
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitFor(() => written() > before, { what: 'the capture written', timeout: 20_000 });
      runs.sliced.push({ wall: Date.now() - t0 });
      await sleep(300);
    });
    const list = await measures(page, 'korvel memory capture');
    if (process.argv.includes('--detail')) console.log(`stretches (ms, in order): ${list.map((d) => d.toFixed(1)).join(' ')}`);
    const own = stats(list);
    const tasks = stats(rendererTasks(trace).map(([, d]) => d));
    const cpuList = measuredTaskCpu(trace, 'korvel memory capture');
    if (process.argv.includes('--detail')) console.log(`their tasks' CPU (ms): ${cpuList.map((d) => d.toFixed(1)).join(' ')}`);
    const cpu = stats(cpuList);
    Object.assign(runs.sliced.at(-1), { own, tasks, cpu });

    // leaving: everything in one stretch, as on unload (the page's own save on beforeunload shares the task)
    await clearMeasures(page);
    await sleep(1100);
    const trace2 = await traced(ctx.browser, page, async () => {
      await page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
      await sleep(1500);
    });
    const own2 = stats(await measures(page, 'korvel memory capture (leaving)'));
    const tasks2 = stats(rendererTasks(trace2).map(([, d]) => d));
    const cpu2 = stats(measuredTaskCpu(trace2, 'korvel memory capture (leaving)'));
    runs.leaving.push({ own: own2, tasks: tasks2, cpu: cpu2 });
  }
  const files = readdirSync(vault);
  return { runs, files };
}

function noteText(ws, i, workspaces) {
  const kinds = ['Claude Code', 'Codex CLI', 'Gemini CLI', 'Agy', 'Shell'];
  const lines = [`# Note ${ws} ${i}`, '', `- Agents: ${kinds[i % kinds.length]}, ${kinds[(i + 2) % kinds.length]}`, ''];
  lines.push(`See [[Note ${ws} ${(i + 1) % 40}]] and [[Note ${workspaces[(i + 3) % workspaces.length]} ${i % 40}]].`);
  lines.push('', '## Full transcript', '', '```text', 'claude codex gemini', '```');
  return lines.join('\n') + '\n';
}

async function benchGraph(ctx) {
  const { page } = ctx;
  const workspaces = Array.from({ length: 8 }, (_, i) => `graph-ws-${i}`);
  for (const ws of workspaces) mkdirSync(join(ctx.home, '.korvel', 'memory', ws), { recursive: true });
  for (let n = 0; n < NOTES; n++) {
    const ws = workspaces[n % workspaces.length];
    const i = Math.floor(n / workspaces.length);
    writeFileSync(join(ctx.home, '.korvel', 'memory', ws, `${n % 5 === 0 ? `2025-01-${String((i % 28) + 1).padStart(2, '0')}-0900-session` : `note-${i}`}.md`), noteText(ws, i, workspaces));
  }
  await page.getByRole('button', { name: 'Memory', exact: true }).click();
  await page.getByRole('dialog', { name: 'Memory' }).waitFor();
  await page.getByTitle('Reload notes').click();
  await sleep(1500);

  const frameIntervals = (count) =>
    page.evaluate(
      (n) =>
        new Promise((resolve) => {
          const out = [];
          let last = performance.now();
          const tick = (t) => {
            out.push(t - last);
            last = t;
            if (out.length < n) requestAnimationFrame(tick);
            else resolve(out.slice(1));
          };
          requestAnimationFrame(tick);
        }),
      count,
    );

  // baseline: the notes view, idle
  const idleTrace = await traced(ctx.browser, page, async () => {
    ctx.idle = await frameIntervals(120);
  });
  const idleWork = rendererTasks(idleTrace, 'FireAnimationFrame').map(([, d]) => d);

  await page.getByRole('tab', { name: 'Graph' }).click();
  await page.locator('.memory-graph canvas').waitFor();
  const nodes = await page.locator('[data-node-id]').count();
  // The layout cools from 1 to 0.01 in 305 frames: measure all of them.
  const graphTrace = await traced(ctx.browser, page, async () => {
    ctx.settling = await frameIntervals(300);
  });
  const graphWork = rendererTasks(graphTrace, 'FireAnimationFrame').map(([, d]) => d);
  return { nodes, idle: stats(ctx.idle), settling: stats(ctx.settling), idleWork: stats(idleWork), graphWork: stats(graphWork), slow: ctx.settling.filter((d) => d > FRAME_MS * 1.5).length };
}

const ctx = await startKorvel({ viewport: { width: 1600, height: 1000 } });
try {
  const capture = await benchCapture(ctx);
  console.log(`\ncapture: ${PANES} panes × ${LINES} lines (files in the vault: ${capture.files.join(', ')})`);
  console.log('round | timer capture, page thread: longest / total (wall, own measures) | longest / total (CPU, their tasks) | one stretch: wall | CPU');
  capture.runs.sliced.forEach((run, i) => {
    const leaving = capture.runs.leaving[i];
    console.log(
      `${i + 1}     | ${ms(run.own.max)} / ${ms(run.own.sum)} in ${run.own.n} stretches, ${run.wall} ms to the last write | ${ms(run.cpu.max)} / ${ms(run.cpu.sum)} in ${run.cpu.n} tasks | ${ms(leaving.own.max)} | ${ms(leaving.cpu.max)}`,
    );
  });
  // The middle round of three: a round that met the 20-second timer's own capture is off either way.
  const middle = (list, pick) => list.map(pick).sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const { sliced, leaving } = capture.runs;
  const cpuLongest = middle(sliced, (r) => r.cpu.max);
  const cpuWhole = middle(leaving, (r) => r.cpu.max);
  console.log(
    `middle round, CPU: longest ${ms(cpuLongest)} (goal ≤ 16 ms), total ${ms(middle(sliced, (r) => r.cpu.sum))} (goal ≤ 50 ms); ` +
      `one stretch ${ms(cpuWhole)}: longest block ${(cpuLongest / cpuWhole).toFixed(2)} × the baseline's`,
  );
  console.log(`middle round, wall: longest ${ms(middle(sliced, (r) => r.own.max))}, total ${ms(middle(sliced, (r) => r.own.sum))}; one stretch ${ms(middle(leaving, (r) => r.own.max))}`);

  const graph = await benchGraph(ctx);
  console.log(`\ngraph: ${graph.nodes} nodes from ${NOTES} notes`);
  console.log(`frame interval while settling: median ${ms(graph.settling.median)}, p95 ${ms(graph.settling.p95)}, max ${ms(graph.settling.max)}; ${graph.slow} of ${graph.settling.n} frames over 25 ms`);
  console.log(`frame interval idle (baseline): median ${ms(graph.idle.median)}, p95 ${ms(graph.idle.p95)}, max ${ms(graph.idle.max)}`);
  console.log(`work per frame (trace): graph median ${ms(graph.graphWork.median)}, p95 ${ms(graph.graphWork.p95)}, max ${ms(graph.graphWork.max)}; idle ${ms(graph.idleWork.median)}`);
  console.log(`ratio of median frame intervals, settling / idle: ${(graph.settling.median / graph.idle.median).toFixed(2)}`);
} finally {
  await finish(ctx).catch((error) => console.error(String(error)));
}
