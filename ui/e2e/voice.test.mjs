// Dictation end to end. The microphone is real: a private PulseAudio server whose null sink's monitor is the
// default source, which the core's PortAudio reads through ALSA's pulse plugin; espeak-ng's speech is played
// into the sink while the hotkey is held. Only the Whisper engine is a stand-in (tests/e2e/whisper/engine.mjs),
// which checks the recording it gets and answers a known text.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';

import { PROMPT, REPO, finish, focusPane, openFromLauncher, screenText, shot, sleep, startKorvel, typedInto, waitFor, waitForScreen } from './harness.mjs';

const ANSWER = 'hello from the microphone';
const SPOKEN = 'Hello from the microphone of Korvel.';
const NO_PANE = 'Open or select a terminal before using KVvoice.';
const MISSING_ENGINE = 'Missing whisper-cli.exe. Set KORVEL_WHISPER_BIN or put it in resources/stt.';

// The stand-in engine behind a small launcher, so that it needs no executable bit from the checkout.
function writeEngine(dir, path) {
  writeFileSync(path, `#!/bin/sh\nexec "${process.execPath}" "${join(REPO, 'tests', 'e2e', 'whisper', 'engine.mjs')}" "$@"\n`);
  chmodSync(path, 0o755);
}

function engineEnv(dir) {
  const model = join(dir, 'ggml-tiny.en.bin');
  writeFileSync(model, 'stand-in model');
  return {
    KORVEL_WHISPER_BIN: join(dir, 'whisper-cli'),
    KORVEL_WHISPER_MODEL: model,
    KORVEL_STANDIN_REPORT: join(dir, 'engine-report.json'),
    KORVEL_STANDIN_TEXT: ANSWER,
  };
}

// A PulseAudio server for this test alone: its own runtime folder, home and socket, anonymous access on that
// socket only, a null sink "korvel_mic" and the sink's monitor as the default source.
async function startPulse(dir) {
  const home = join(dir, 'pulse-home');
  const runtime = join(dir, 'pulse-run');
  for (const d of [home, runtime]) mkdirSync(d, { recursive: true, mode: 0o700 });
  const socket = join(dir, 'pulse.sock');
  const env = { HOME: home, XDG_RUNTIME_DIR: runtime, PATH: process.env.PATH };
  const log = [];
  const proc = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--disallow-exit',
      '--use-pid-file=false',
      '-L',
      'module-null-sink sink_name=korvel_mic',
      '-L',
      `module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      '-L',
      'module-always-sink',
    ],
    { env, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  proc.stderr.on('data', (chunk) => log.push(chunk));
  const server = `unix:${socket}`;
  const clientEnv = { ...env, PULSE_SERVER: server };
  try {
    await waitFor(() => existsSync(socket), { timeout: 20_000, what: `the PulseAudio socket (${Buffer.concat(log)})` });
    await waitFor(() => {
      try {
        execFileSync('pactl', ['set-default-source', 'korvel_mic.monitor'], { env: clientEnv, stdio: 'ignore' });
        return true;
      } catch {
        return false;
      }
    }, { timeout: 20_000, what: 'pactl to reach the server' });
    const info = execFileSync('pactl', ['info'], { env: clientEnv, encoding: 'utf8' });
    assert.match(info, /Default Source: korvel_mic\.monitor/);
  } catch (error) {
    proc.kill('SIGKILL');
    throw error;
  }
  return {
    server,
    clientEnv,
    play: (wav) =>
      new Promise((resolve, reject) => {
        const player = spawn('paplay', ['-d', 'korvel_mic', wav], { env: clientEnv, stdio: ['ignore', 'ignore', 'pipe'] });
        const err = [];
        player.stderr.on('data', (c) => err.push(c));
        player.on('error', reject);
        player.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay exited with ${code}: ${Buffer.concat(err)}`))));
      }),
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      const exited = new Promise((resolve) => proc.once('exit', resolve));
      proc.kill('SIGTERM');
      if (!(await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]))) proc.kill('SIGKILL');
    },
  };
}

function wavSeconds(path) {
  const wav = readFileSync(path);
  const rate = wav.readUInt32LE(24);
  const blockAlign = wav.readUInt16LE(32);
  const dataAt = wav.indexOf('data', 12, 'ascii');
  return wav.readUInt32LE(dataAt + 4) / blockAlign / rate;
}

const menu = (page) => page.getByRole('dialog', { name: 'KVvoice' });
const toolbarToggle = (page) => page.getByRole('toolbar', { name: 'Workspace toolbar' }).getByRole('button', { name: 'KVvoice', exact: true });

async function pressHotkey(page) {
  await page.keyboard.press('Control+Shift+KeyM');
}

// The shell's input line: the last prompt row.
async function inputLine(page, id) {
  const rows = (await screenText(page, id)).split('\n').filter((row) => row.startsWith('$'));
  return rows[rows.length - 1] ?? '';
}

describe('dictation through a real microphone', () => {
  let dir;
  let pulse;
  let ctx;
  let page;
  let shell;
  let speech;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'korvel-voice-'));
    speech = join(dir, 'speech.wav');
    execFileSync('espeak-ng', ['-w', speech, SPOKEN]);
    pulse = await startPulse(dir);
    const env = engineEnv(dir);
    writeEngine(dir, env.KORVEL_WHISPER_BIN);
    ctx = await startKorvel({ env: { ...env, PULSE_SERVER: pulse.server } });
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'voice-app'));
    [shell] = await openFromLauncher(page, { folder: 'voice-app', panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, shell, PROMPT, { timeout: 20_000 });
  });
  after(async () => {
    try {
      await finish(ctx);
    } finally {
      await pulse?.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
    }
  });

  it('records what is played while the hotkey is held and types the text into the pane without Enter', async () => {
    await focusPane(page, shell);
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.down('KeyM');
    await page.getByTitle('KVvoice recording').waitFor({ timeout: 20_000 });
    assert.equal(await page.getByRole('toolbar', { name: 'Workspace toolbar' }).getAttribute('data-recording'), 'true');
    assert.equal(await toolbarToggle(page).getAttribute('aria-pressed'), 'true');
    // Auto-repeats while held start nothing and reach nothing.
    await page.keyboard.down('KeyM');
    await page.keyboard.down('KeyM');
    await shot(page, 'voice-recording');
    await pulse.play(speech);
    await sleep(300);
    // Letting go of Shift first ends the recording.
    await page.keyboard.up('Shift');
    await page.keyboard.up('KeyM');
    await page.keyboard.up('Control');

    await waitFor(async () => (await inputLine(page, shell)).includes(ANSWER), { timeout: 30_000, what: 'the dictated text on the input line' });
    const report = JSON.parse(readFileSync(join(dir, 'engine-report.json'), 'utf8'));
    assert.equal(report.ok, true, JSON.stringify(report));
    assert.deepEqual(report.format, { tag: 1, channels: 1, rate: 16000, bits: 16 });
    const spoken = wavSeconds(speech);
    assert.ok(report.seconds >= spoken * 0.9, `recorded ${report.seconds} s of ${spoken} s of speech`);
    assert.ok(report.peak >= 1000, `peak ${report.peak}`);

    assert.equal(await inputLine(page, shell), `$ ${ANSWER}`);
    const typed = typedInto(ctx, shell);
    assert.ok(typed.includes(ANSWER), JSON.stringify(typed));
    assert.ok(!/[\r\n]/.test(typed), `nothing submitted: ${JSON.stringify(typed)}`);
    assert.ok(!/m/i.test(typed.replace(ANSWER, '')), `the hotkey reached the pane: ${JSON.stringify(typed)}`);
    await waitFor(async () => (await page.getByTitle(/^KVvoice (recording|transcribing)$/).count()) === 0, { what: 'the indicator to go' });
    // The hotkey leaves the menu closed.
    assert.equal(await menu(page).count(), 0);
  });

  it('the talk button records while pressed and keeps the menu open', async () => {
    await toolbarToggle(page).click();
    const talk = menu(page).getByRole('button', { name: 'Hold to talk' });
    const box = await talk.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await menu(page).getByRole('button', { name: 'Release to paste' }).waitFor({ timeout: 20_000 });
    await menu(page).getByText('Recording', { exact: true }).waitFor();
    await shot(page, 'voice-talk-recording');
    await pulse.play(speech);
    // The pointer is captured: letting go away from the button still ends the recording.
    await page.mouse.move(box.x - 300, box.y + 200);
    await page.mouse.up();
    await waitFor(async () => (await inputLine(page, shell)) === `$ ${ANSWER}${ANSWER}`, { timeout: 30_000, what: 'the second dictation' });
    await menu(page).getByRole('button', { name: 'Hold to talk' }).waitFor();
    assert.equal(await menu(page).getByTitle('Paste again').count(), 2);
    await page.keyboard.press('Escape');
    await waitFor(async () => (await menu(page).count()) === 0, { what: 'the menu to close' });
  });

  it('keeps the dictation in the history, and "Paste again" inserts it again as a new entry', async () => {
    await toolbarToggle(page).click();
    await menu(page).waitFor();
    const entries = menu(page).getByTitle('Paste again');
    assert.equal(await entries.count(), 2);
    assert.match(await entries.first().innerText(), new RegExp(`${ANSWER}\\s+voice-app - Shell`));
    await menu(page).getByText('Ready', { exact: true }).waitFor();
    await shot(page, 'voice-menu');
    await entries.first().click();
    await waitFor(async () => (await entries.count()) === 3, { what: 'a third history entry' });
    await waitFor(async () => (await inputLine(page, shell)) === `$ ${ANSWER}${ANSWER}${ANSWER}`, { what: 'the text pasted again' });
  });

  it('"Clear History" in the settings empties it', async () => {
    await page.keyboard.press('Escape');
    await waitFor(async () => (await menu(page).count()) === 0, { what: 'the menu to close' });
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.getByRole('button', { name: 'Voice', exact: true }).click();
    await settings.getByText('Ctrl + Shift + M').waitFor();
    await settings.getByRole('button', { name: 'Clear History' }).click();
    assert.equal(await settings.getByRole('button', { name: 'Clear History' }).isDisabled(), true);
    await settings.getByRole('button', { name: 'Close settings' }).click();
    await toolbarToggle(page).click();
    await menu(page).getByText('No voice entries yet.').waitFor();
    assert.equal(await menu(page).getByRole('button', { name: 'Clear' }).isDisabled(), true);
  });
});

describe('dictation without a microphone or an engine', () => {
  let dir;
  let ctx;
  let page;
  let env;
  let shellPane;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'korvel-voice-'));
    env = engineEnv(dir);
    ctx = await startKorvel({ env });
    page = ctx.page;
    mkdirSync(join(ctx.desktop, 'quiet-app'));
    [shellPane] = await openFromLauncher(page, { folder: 'quiet-app', panes: 1, tiles: ['Shell'] });
    await waitForScreen(page, shellPane, PROMPT, { timeout: 20_000 });
    await focusPane(page, shellPane);
  });
  after(async () => {
    try {
      await finish(ctx);
    } finally {
      if (dir) rmSync(dir, { recursive: true, force: true });
    }
  });

  it('with the engine missing, the hotkey opens the menu with the setup block and the status message', async () => {
    await pressHotkey(page);
    await menu(page).waitFor();
    const setup = menu(page).getByRole('region', { name: 'Local voice model' });
    await setup.getByText(MISSING_ENGINE).waitFor();
    assert.equal(await setup.getByRole('button', { name: 'Install model' }).isEnabled(), true);
    assert.equal(await menu(page).getByRole('alert').innerText(), MISSING_ENGINE);
    await shot(page, 'voice-setup');
  });

  it('without an input device the start answers "No input device available"', async () => {
    writeEngine(dir, env.KORVEL_WHISPER_BIN);
    await page.keyboard.press('Escape');
    await waitFor(async () => (await menu(page).count()) === 0, { what: 'the menu to close' });
    await pressHotkey(page);
    await menu(page).getByRole('alert').getByText('No input device available', { exact: true }).waitFor({ timeout: 20_000 });
    assert.equal(await menu(page).getByRole('region', { name: 'Local voice model' }).count(), 0);
    await menu(page).getByText('Ready', { exact: true }).waitFor();
  });

  it('captures a new hotkey from the next key pressed, and the old one no longer records', async () => {
    const hotkey = menu(page).getByRole('button', { name: 'Ctrl + Shift + M' });
    await hotkey.click();
    await menu(page).getByRole('button', { name: 'Press any key' }).waitFor();
    await page.keyboard.press('Control+Alt+Digit5');
    await menu(page).getByRole('button', { name: 'Ctrl + Alt + 5' }).waitFor();
    await menu(page).getByRole('button', { name: 'Ctrl + Alt + 5' }).click();
    await page.keyboard.press('Numpad5');
    await menu(page).getByRole('button', { name: 'Num 5' }).waitFor();
    // The new one starts a dictation (which meets the missing microphone); the old one is a key like any other.
    await focusPane(page, shellPane);
    await page.keyboard.press('Numpad5');
    await menu(page).getByRole('alert').getByText('No input device available', { exact: true }).waitFor({ timeout: 20_000 });
    await page.keyboard.press('Escape');
    await waitFor(async () => (await menu(page).count()) === 0, { what: 'the menu to close' });
    await pressHotkey(page);
    await sleep(500);
    assert.equal(await menu(page).count(), 0);
  });

  it('without an active pane the hotkey says to open one, and the talk button is off', async () => {
    await page.keyboard.press('Escape');
    await waitFor(async () => (await menu(page).count()) === 0, { what: 'the menu to close' });
    await page.getByRole('button', { name: 'Close workspace quiet-app' }).click();
    await waitFor(async () => (await page.locator('[data-terminal-id]').count()) === 0, { what: 'the workspace to close' });
    // The hotkey chosen above.
    await page.keyboard.press('Numpad5');
    await menu(page).getByRole('alert').getByText(NO_PANE, { exact: true }).waitFor();
    assert.equal(await menu(page).getByRole('button', { name: 'Hold to talk' }).isDisabled(), true);
    await shot(page, 'voice-no-pane');
  });
});
