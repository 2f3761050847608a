// Soak of serve mode: does the core stay flat over time, and does every byte reach the clients that read?
//
//   node bench/soak.mjs [--minutes N] [--korvel PATH] [--sample SECONDS] [--csv FILE] [--stalled 0|1]
//
// Twelve panes stream numbered lines of mixed output (plain text, colour escapes, wide characters, tabs,
// JSON), with a flood of 1,500 lines now and then. Four clients watch them:
//   steady        connected throughout, never acknowledges
//   acking        connected throughout, acknowledges each chunk as the UI does
//   reconnecting  turns acknowledgements on, drops the connection every few seconds and comes back
//   stalled       turns acknowledgements on and never sends one (joins after the first sample; --stalled 0
//                 leaves it out)
// Every few seconds the core's resident memory, threads and open descriptors are read from /proc. At the end
// the stalled client leaves, each pane is told to stop and prints its line count, and the steady and acking
// clients must have every line of every pane, in order and intact; the reconnecting client every line of each
// connection after its first. A pane from which the steady client heard nothing for 10 s while lines were
// due is reported as a stall.
//
// Exit status 0 when nothing was lost or damaged, no stall was seen, and threads, descriptors and memory at
// the end are within a small margin of their plateau (the highest sample of the first quarter of the run).
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const WebSocket = createRequire(join(root, 'ui', 'package.json'))('ws');

const opts = { minutes: 2, korvel: process.env.KORVEL_BINARY || join(root, 'build', 'korvel'), sample: 5, csv: '', stalled: 1 };
for (let i = 2; i < process.argv.length; i += 2) {
  const key = process.argv[i].replace(/^--/, '');
  if (!(key in opts) || process.argv[i + 1] === undefined) {
    console.error('usage: node bench/soak.mjs [--minutes N] [--korvel PATH] [--sample SECONDS] [--csv FILE] [--stalled 0|1]');
    process.exit(2);
  }
  opts[key] = typeof opts[key] === 'number' ? Number(process.argv[i + 1]) : process.argv[i + 1];
}

const PANES = 12;
const STALL_SECONDS = 10;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const paneId = (p) => `soak-${String(p).padStart(2, '0')}`;

// --- what a pane prints -------------------------------------------------------------------------------------

// Line i of pane P is "P i BODY", BODY = BODIES[i % 35]: fragment k % 5 repeated k % 7 + 1 times.
const FRAGMENTS = [
  'plain ascii: the quick brown fox jumps over the lazy dog',
  '\x1b[1;32mgreen bold\x1b[0m and \x1b[38;5;208morange\x1b[0m',
  'ünïcödé — 漢字かな — 🙂🚀',
  'tabs\there\tand\tthere',
  '{"json":[1,2,3],"k":"v"}',
];
const BODIES = Array.from({ length: 35 }, (_, k) => Array(k % 7 + 1).fill(FRAGMENTS[k % 5]).join(' | '));
const bashQuote = (s) => `$'${[...Buffer.from(s)].map((b) => `\\x${b.toString(16).padStart(2, '0')}`).join('')}'`;

// 4 lines every 50 ms, 1,500 at once every 200th round; "q" on its input ends it with "END P COUNT".
const PANE_SCRIPT = `
stty -echo
P=$1
frags=(${FRAGMENTS.map(bashQuote).join(' ')})
body=()
for ((k = 0; k < 35; k++)); do
  b=\${frags[k % 5]}
  for ((r = 0; r < k % 7; r++)); do b="$b | \${frags[k % 5]}"; done
  body+=("$b")
done
i=0; n=0
while :; do
  if ((n % 200 == 199)); then burst=1500; else burst=4; fi
  for ((j = 0; j < burst; j++)); do printf '%s %d %s\\n' "$P" "$i" "\${body[i % 35]}"; ((i++)); done
  ((n++))
  # A read that times out mid-line still keeps what it got.
  cmd=; read -r -t 0.05 cmd; [ "$cmd" = q ] && break
done
printf 'END %s %d\\n' "$P" "$i"
`;

// --- the program under test ---------------------------------------------------------------------------------

const home = mkdtempSync(join(tmpdir(), 'korvel-soak-'));
const server = spawn(opts.korvel, ['serve', '--no-open'], {
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'),
         XDG_STATE_HOME: join(home, '.local/state'), XDG_CACHE_HOME: join(home, '.cache') },
  cwd: home,
  stdio: ['ignore', 'pipe', 'ignore'],
});
// However the run ends, the core and its panes go with it.
process.on('exit', () => server.exitCode === null && server.kill('SIGTERM'));
process.on('SIGINT', () => process.exit(130));
process.on('SIGTERM', () => process.exit(143));
const address = await new Promise((resolve, reject) => {
  let out = '';
  server.stdout.on('data', (d) => {
    out += d;
    const m = /http:\/\/([^:/]+):(\d+)\/\?token=(\S+)/.exec(out);
    if (m) resolve({ host: m[1], port: m[2], token: m[3] });
  });
  server.on('exit', (code) => reject(new Error(`korvel serve exited (${code}) before listening`)));
});
const bridgeUrl = `ws://${address.host}:${address.port}/bridge?token=${address.token}`;

function sampleCore() {
  const status = readFileSync(`/proc/${server.pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s*(\\d+)`, 'm').exec(status)[1]);
  return { rssKiB: field('VmRSS'), threads: field('Threads'), fds: readdirSync(`/proc/${server.pid}/fd`).length };
}

// --- clients ------------------------------------------------------------------------------------------------

const problems = [];
const problem = (text) => {
  if (problems.length < 50) console.error(`PROBLEM: ${text}`);
  problems.push(text);
};
const bodyBytes = BODIES.map((b) => Buffer.from(b));

// One connection's view of the panes: bytes split into lines, each line checked against what the pane prints.
class Checker {
  constructor(name, fromStart) {
    this.name = name;
    this.fromStart = fromStart;  // connected before the panes started: line 0 is the first
    this.panes = new Map();  // pane -> {rest, next, synced, lines, ended}
    this.bytes = 0;
  }

  data(pane, chunk) {
    this.bytes += chunk.length;
    let s = this.panes.get(pane);
    if (!s) {
      s = { rest: Buffer.alloc(0), next: 0, synced: this.fromStart, lines: 0, ended: -1, heard: Date.now() };
      this.panes.set(pane, s);
    }
    s.heard = Date.now();
    let buf = s.rest.length ? Buffer.concat([s.rest, chunk]) : chunk;
    let start = 0;
    for (let nl = buf.indexOf(10, start); nl !== -1; nl = buf.indexOf(10, start)) {
      const line = buf.subarray(start, nl > start && buf[nl - 1] === 13 ? nl - 1 : nl);
      start = nl + 1;
      if (!s.synced) {  // joined mid-stream: the first line may be a tail
        s.synced = true;
        const m = /^\S+ (\d+) /.exec(line.toString('latin1'));
        if (m) s.next = Number(m[1]) + 1;
        else s.next = -1;
        continue;
      }
      this.line(pane, s, line);
    }
    s.rest = buf.subarray(start);
  }

  line(pane, s, line) {
    const text = line.toString('latin1');
    const end = /^END (\S+) (\d+)$/.exec(text);
    if (end) {
      s.ended = Number(end[2]);
      if (s.next !== -1 && s.ended !== s.next) problem(`${this.name}: ${pane} ended at ${s.ended}, last line seen ${s.next - 1}`);
      return;
    }
    const sp1 = text.indexOf(' ');
    const sp2 = text.indexOf(' ', sp1 + 1);
    const seq = Number(text.slice(sp1 + 1, sp2));
    if (sp1 < 0 || sp2 < 0 || text.slice(0, sp1) !== pane || !Number.isInteger(seq)) {
      problem(`${this.name}: ${pane}: unreadable line ${JSON.stringify(line.toString('utf8').slice(0, 80))}`);
      return;
    }
    if (s.next === -1) s.next = seq;
    if (seq !== s.next) problem(`${this.name}: ${pane}: line ${seq} after ${s.next - 1} (${seq > s.next ? 'lost' : 'repeated'} lines)`);
    else if (!line.subarray(sp2 + 1).equals(bodyBytes[seq % 35])) problem(`${this.name}: ${pane}: line ${seq} damaged`);
    s.next = seq + 1;
    s.lines++;
  }
}

class Client {
  constructor(name, { flow = false, acks = true, fromStart = false } = {}) {
    this.name = name;
    this.flow = flow;
    this.acks = acks;
    this.checker = new Checker(name, fromStart);
    this.calls = new Map();
    this.lastId = 0;
  }

  open() {
    return new Promise((resolve, reject) => {
      const ws = new WebSocket(bridgeUrl, { perMessageDeflate: false });
      this.ws = ws;
      ws.on('open', () => {
        if (this.flow) ws.send(JSON.stringify({ type: 'flow', ack: true }));
        resolve();
      });
      ws.on('error', reject);
      ws.on('close', () => {
        for (const { fail } of this.calls.values()) fail(new Error('closed'));
        this.calls.clear();
      });
      ws.on('message', (raw) => this.message(raw.toString()));
    });
  }

  message(text) {
    const m = JSON.parse(text);
    if (m.type === 'event' && m.name.startsWith('pty://data/')) {
      const pane = m.name.slice('pty://data/'.length);
      this.checker.data(pane, Buffer.from(m.payload, 'base64'));
      if (this.flow && this.acks) this.ws.send(JSON.stringify({ type: 'ack', name: m.name, count: 1 }));
    } else if (m.type === 'result') {
      const call = this.calls.get(m.id);
      this.calls.delete(m.id);
      if (call) m.ok ? call.done(m.value) : call.fail(new Error(m.error));
    } else if (m.type === 'error') {
      problem(`${this.name}: error frame ${m.error}`);
    }
  }

  invoke(cmd, args = {}) {
    const id = ++this.lastId;
    return new Promise((done, fail) => {
      this.calls.set(id, { done, fail });
      this.ws.send(JSON.stringify({ type: 'invoke', id, cmd, args }));
    });
  }

  close() {
    return new Promise((resolve) => {
      if (this.ws.readyState === WebSocket.CLOSED) return resolve();
      this.ws.once('close', resolve);
      this.ws.close();
    });
  }
}

// --- the run ------------------------------------------------------------------------------------------------

const steady = new Client('steady', { fromStart: true });
const acking = new Client('acking', { flow: true, fromStart: true });
await steady.open();
await acking.open();
await sleep(200);  // both connected before any output
for (let p = 0; p < PANES; p++) {
  const id = paneId(p);
  await steady.invoke('pty_spawn', {
    options: { id, shell: '/bin/bash', args: ['--noprofile', '--norc', '-c', PANE_SCRIPT, 'soak', id], cols: 120, rows: 32, cwd: home },
  });
}

let stopping = false;
let reconnects = 0;
let reconnectChecked = 0;
const reconnecting = (async () => {
  while (!stopping) {
    const c = new Client(`reconnecting#${reconnects + 1}`, { flow: true });
    try {
      await c.open();
      reconnects++;
      await c.invoke('pty_list');
      await sleep(2000 + Math.random() * 3000);
    } catch (e) {
      problem(`${c.name}: ${e.message}`);
      await sleep(1000);
    }
    await c.close();
    for (const s of c.checker.panes.values()) reconnectChecked += s.lines;
  }
})();

const stalled = new Client('stalled', { flow: true, acks: false });

const samples = [];
const started = Date.now();
const endAt = started + opts.minutes * 60_000;
let lastBytes = 0;
let stalls = new Map();  // pane -> longest silence (s) while lines were due
console.log('   min   rss MiB  threads  fds   steady KiB/s  reconnects');
for (;;) {
  const core = sampleCore();
  const t = (Date.now() - started) / 60_000;
  const rate = (steady.checker.bytes - lastBytes) / 1024 / opts.sample;
  lastBytes = steady.checker.bytes;
  samples.push({ t, ...core, rate });
  console.log(`${t.toFixed(2).padStart(6)} ${(core.rssKiB / 1024).toFixed(1).padStart(9)} ${String(core.threads).padStart(8)}` +
              ` ${String(core.fds).padStart(4)} ${rate.toFixed(0).padStart(14)} ${String(reconnects).padStart(11)}`);
  for (let p = 0; p < PANES; p++) {
    const s = steady.checker.panes.get(paneId(p));
    const silent = (Date.now() - (s ? s.heard : started)) / 1000;
    if (silent > STALL_SECONDS) stalls.set(paneId(p), Math.max(stalls.get(paneId(p)) ?? 0, silent));
  }
  if (samples.length === 1 && opts.stalled) await stalled.open();
  if (Date.now() >= endAt) break;
  await sleep(opts.sample * 1000);
}

// The end: the stalled client goes (what it held is freed), every pane is told to stop, and its count must
// arrive at the steady and acking clients after every line before it.
stopping = true;
await reconnecting;
if (stalled.ws) await stalled.close();
for (let p = 0; p < PANES; p++) await steady.invoke('pty_write', { id: paneId(p), data: Buffer.from('q\r').toString('base64') });
const deadline = Date.now() + 60_000;
const ended = (c) => [...Array(PANES).keys()].every((p) => (c.checker.panes.get(paneId(p))?.ended ?? -1) >= 0);
while (Date.now() < deadline && !(ended(steady) && ended(acking))) await sleep(200);
for (const c of [steady, acking])
  for (let p = 0; p < PANES; p++)
    if ((c.checker.panes.get(paneId(p))?.ended ?? -1) < 0) {
      const s = c.checker.panes.get(paneId(p));
      problem(`${c.name}: ${paneId(p)} never reported its end (last line ${s ? s.next - 1 : 'none'}, ` +
              `heard ${s ? ((Date.now() - s.heard) / 1000).toFixed(0) : '-'} s ago)`);
    }
const final = sampleCore();
await steady.close();
await acking.close();
server.kill('SIGTERM');
await new Promise((r) => server.once('exit', r));
rmSync(home, { recursive: true, force: true });

// --- the verdict --------------------------------------------------------------------------------------------

const quarter = samples.filter((s) => s.t <= Math.max(opts.minutes / 4, samples[0].t));
const plateau = {
  rssKiB: Math.max(...quarter.map((s) => s.rssKiB)),
  threads: Math.max(...quarter.map((s) => s.threads)),
  fds: Math.max(...quarter.map((s) => s.fds)),
};
const last = samples[samples.length - 1];
const peak = { rssKiB: Math.max(...samples.map((s) => s.rssKiB)), threads: Math.max(...samples.map((s) => s.threads)),
               fds: Math.max(...samples.map((s) => s.fds)) };
const row = (name, s) => `${name.padEnd(8)} ${(s.rssKiB / 1024).toFixed(1).padStart(9)} ${String(s.threads).padStart(8)} ${String(s.fds).padStart(4)}`;
console.log(`\n${'figure'.padEnd(8)} ${'rss MiB'.padStart(9)} ${'threads'.padStart(8)} ${'fds'.padStart(4)}`);
console.log(row('start', samples[0]));
console.log(row('plateau', plateau));
console.log(row('end', last));
console.log(row('peak', peak));
console.log(row('stopped', final));  // panes ended, clients still connected
const lines = (c) => [...c.checker.panes.values()].reduce((n, s) => n + s.lines, 0);
console.log(`\nlines checked: steady ${lines(steady)}, acking ${lines(acking)}, reconnecting ${reconnectChecked} over ${reconnects} connections`);

if (last.threads > plateau.threads + 2) problem(`threads grew from ${plateau.threads} to ${last.threads}`);
if (last.fds > plateau.fds + 4) problem(`descriptors grew from ${plateau.fds} to ${last.fds}`);
if (last.rssKiB > plateau.rssKiB * 1.25 + 16 * 1024) problem(`memory grew from ${plateau.rssKiB} KiB to ${last.rssKiB} KiB`);
for (const [pane, secs] of stalls)
  problem(`stall: the steady client heard nothing from ${pane} for ${secs.toFixed(0)} s while the stalled client was connected`);
if (opts.csv) writeFileSync(opts.csv, 'minutes,rss_kib,threads,fds,steady_kib_s\n' +
  samples.map((s) => `${s.t.toFixed(3)},${s.rssKiB},${s.threads},${s.fds},${s.rate.toFixed(1)}`).join('\n') + '\n');

if (problems.length) {
  console.log(`\nFAILED: ${problems.length} problem(s)`);
  process.exit(1);
}
console.log('\nok: nothing lost or damaged, no stall, flat');
