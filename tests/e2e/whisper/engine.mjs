// Stand-in for the Whisper command-line engine, run as `engine -m MODEL -f WAV -otxt -of BASE -nt -t N`.
// It checks the recording it is given the way the real engine would need it (16 kHz mono 16-bit PCM), that
// something was heard and for about how long, and then answers a fixed text in BASE.txt. Whatever it found
// goes to a report file (KORVEL_STANDIN_REPORT) for the test to read.
import { readFileSync, writeFileSync } from 'node:fs';

const args = process.argv.slice(2);
const arg = (flag) => args[args.indexOf(flag) + 1];
const report = process.env.KORVEL_STANDIN_REPORT;
const answer = process.env.KORVEL_STANDIN_TEXT || 'hello from the microphone';
const minSeconds = Number(process.env.KORVEL_STANDIN_MIN_SECONDS || '0.5');

function fail(message) {
  if (report) writeFileSync(report, JSON.stringify({ ok: false, message }));
  process.stderr.write(`${message}\n`);
  process.exit(2);
}

for (const flag of ['-m', '-f', '-of']) if (!args.includes(flag)) fail(`missing ${flag}`);
if (!args.includes('-otxt') || !args.includes('-nt')) fail('missing -otxt or -nt');
readFileSync(arg('-m'));
const wav = readFileSync(arg('-f'));
if (wav.toString('ascii', 0, 4) !== 'RIFF' || wav.toString('ascii', 8, 12) !== 'WAVE') fail('not a RIFF WAVE file');

// Walk the chunks for "fmt " and "data".
let format = null;
let data = null;
for (let at = 12; at + 8 <= wav.length; ) {
  const id = wav.toString('ascii', at, at + 4);
  const size = wav.readUInt32LE(at + 4);
  const body = wav.subarray(at + 8, at + 8 + size);
  if (id === 'fmt ') format = { tag: body.readUInt16LE(0), channels: body.readUInt16LE(2), rate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
  if (id === 'data') data = body;
  at += 8 + size + (size % 2);
}
if (!format || !data) fail('no fmt or data chunk');
if (format.tag !== 1 || format.channels !== 1 || format.rate !== 16000 || format.bits !== 16) {
  fail(`wrong format: ${JSON.stringify(format)}`);
}

const samples = data.length / 2;
let peak = 0;
let energy = 0;
for (let i = 0; i < samples; i++) {
  const v = data.readInt16LE(i * 2);
  peak = Math.max(peak, Math.abs(v));
  energy += v * v;
}
const seconds = samples / 16000;
const rms = Math.sqrt(energy / Math.max(samples, 1));
const found = { format, seconds, peak, rms };
if (seconds < minSeconds || seconds > 60) fail(`unexpected length ${seconds.toFixed(2)} s: ${JSON.stringify(found)}`);
if (peak < 1000 || rms < 50) fail(`silent recording: ${JSON.stringify(found)}`);

writeFileSync(`${arg('-of')}.txt`, ` ${answer}\n`);
if (report) writeFileSync(report, JSON.stringify({ ok: true, ...found }));
