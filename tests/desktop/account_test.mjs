// Browser sign-in in the real desktop window, against stand-ins of the product's site and the account
// service; the system's browser is a stand-in that loads the address it is given. Each program run is a
// WebDriver session; the home (and so the stored session) is shared between them.
//   node --test tests/desktop/account_test.mjs   (KORVEL_BINARY, DISPLAY and a session bus set by run.sh)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { Driver, automationHome, waitFor } from './webdriver.mjs';
import { anonKey, startService, startSite } from '../e2e/account/standins.mjs';

const binary = resolve(process.env.KORVEL_BINARY ?? 'build/korvel');
const artifacts = resolve(process.env.KORVEL_ARTIFACTS ?? 'build/artifacts/desktop');
const { home, env: base } = automationHome('korvel-account-');
const key = anonKey();
let env;
let site;
let service;
let driver;

const launch = async () => {
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return document.readyState === "complete" && !!document.querySelector("#root > *");')).value);
};

// The visible text of the page, for the checks a user would make by reading it.
const text = async () => (await driver.execute('return document.body.innerText;')).value;
const waitForText = (what, needle, timeoutMs = 10000) => waitFor(what, async () => (await text()).includes(needle), { timeoutMs });

const clickButton = async (name) => {
  const r = await driver.execute(`
    const b = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === args[0] || b.title === args[0]);
    if (!b) return false;
    b.click();
    return true;`, [name]);
  assert.deepEqual(r, { ok: true, value: true }, `button ${name}`);
};

// After two frames, so the screenshot shows what the last change drew.
const shot = async (name) => {
  await driver.execute('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;');
  writeFileSync(join(artifacts, name), Buffer.from(await driver.cmd('GET', '/screenshot'), 'base64'));
};

// A later start of the program with one argument, as the system does for a korvel: link.
const handOver = (url) => {
  const r = spawnSync(binary, [url], { env: { ...env, KORVEL_ALLOW_AUTOMATION: '' }, timeout: 10000 });
  assert.equal(r.status, 0, String(r.stderr));
};

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  site = await startSite();
  service = await startService({ publicKey: key });
  env = {
    ...base,
    KORVEL_APP_ID: `ai.korvel.account.p${process.pid}`,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    KORVEL_ACCOUNT_SERVICE_URL: service.url,
    KORVEL_ACCOUNT_PUBLIC_KEY: key,
    KORVEL_ACCOUNT_SITE_ORIGIN: `${site.origin}/`,
  };
  const apps = join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const browser = join(home, 'stand-in-browser');
  writeFileSync(browser, '#!/bin/sh\nexec curl -s -o /dev/null "$1"\n', { mode: 0o755 });
  writeFileSync(join(apps, 'stand-in-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n`);
  writeFileSync(join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\nx-scheme-handler/https=stand-in-browser.desktop\n');
  driver = await Driver.start(env);
  await launch();
});

after(async () => {
  await driver?.stop();
  await site?.close();
  await service?.close();
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch {
    // a web process of the ended program may still be writing its cache; the folder is temporary
  }
});

test('signed out: the sign-in screen with every text, and no workspace', async () => {
  await waitForText('the sign-in screen', 'Welcome to korvel');
  const page = await text();
  for (const line of [
    'AGENT DEV ENVIRONMENT', 'Every coding agent,', 'on one infinite canvas.',
    'Run Claude\u00a0Code, Codex, Gemini and your shell as live terminals — side by side, local-first.',
    'Parallel agents', 'Claude Code, Codex, Gemini and your shell — each in its own PTY.',
    'Infinite canvas', 'Pan, zoom and arrange live terminals like a design board.',
    'Local-first', 'Your code and keys stay on your machine. No cloud relay.',
    'Persistent memory', 'Context and notes that carry across sessions and agents.',
    'Local-first · runs on your machine', 'Sign in to sync your account, settings and skills.',
    'Continue with Browser', 'secure sign-in',
    'Opens your browser to authenticate. We never see your password — your projects never leave this machine.',
  ]) assert.ok(page.includes(line), `shows ${JSON.stringify(line)}`);
  assert.doesNotMatch(page, /workspaces/i, 'no frame before sign-in');
  await shot('account-sign-in.png');
});

test('Continue with Browser opens the site with a state token; a link with another state is refused', async () => {
  await clickButton('Continue with Browser');
  await waitFor('the browser to open the sign-in page', () => site.opened.length === 1);
  assert.match(site.opened[0], /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  await waitForText('the waiting hint', "A browser window opened. Finish signing in there, then you'll return here automatically.");
  const busy = await driver.execute(`const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Waiting for browser…'));
    return b ? [b.disabled, b.getAttribute('aria-busy')] : null;`);
  assert.deepEqual(busy.value, [true, 'true']);
  await shot('account-waiting.png');

  handOver(`korvel://auth/callback?code=forged&state=${site.opened[0]}x`);
  await waitForText('the refusal', 'Login could not be verified. Please try again.');
  assert.ok((await text()).includes('Continue with Browser'), 'waiting ended');
  assert.equal(site.exchanged.length, 0, 'a refused code is never exchanged');
  await shot('account-refused.png');
});

test('a second launch with the matching code signs in and shows the name from the profile', async () => {
  const user = service.addUser({ email: 'ada@example.com', username: 'ada' });
  await clickButton('Continue with Browser');
  await waitFor('the second sign-in page', () => site.opened.length === 2);
  site.issue('one-time-code', user.tokenHash);
  handOver(`korvel://auth/callback?code=one-time-code&state=${encodeURIComponent(site.opened[1])}`);
  await waitForText('the signed-in sidebar', '@ada');
  assert.deepEqual(site.exchanged, [{ contentType: 'application/json', body: { code: 'one-time-code' } }]);
  assert.match(await text(), /workspaces/i, 'the frame is shown');
  const stored = (await driver.execute("return JSON.parse(localStorage.getItem('korvel.auth')).user.id;")).value;
  assert.equal(stored, user.id);

  await clickButton('Account settings');
  await waitForText('the account section', 'Your korvel account.');
  const page = await text();
  assert.ok(page.includes('ada@example.com') && page.includes('Sign out'));
  await shot('account-settings.png');
});

test('a restart with the stored session goes straight to the workspace', async () => {
  await driver.cmd('DELETE', '', undefined, 10000).catch(() => {});
  driver.session = null;
  await launch();
  await waitForText('the signed-in sidebar after a restart', '@ada');
  assert.ok(!(await text()).includes('Welcome to korvel'));
});

test('Sign out returns to the sign-in screen and ends the session at the service', async () => {
  await clickButton('Account settings');
  await waitForText('the account section', 'Sign out');
  await clickButton('Sign out');
  await waitForText('the sign-in screen', 'Welcome to korvel');
  assert.ok(service.requests.some((r) => r.path === '/auth/v1/logout'));
  assert.equal((await driver.execute("return localStorage.getItem('korvel.auth');")).value, null);
});
