// The installed program's window under Xvfb, in the home tests/package/install.sh made: started from
// /usr/bin it finds its module, shows Korvel's page, and leaves korvel: links to the system's menu entry.
//   node --test tests/package/window_test.mjs   (HOME, DISPLAY and a session bus set by install.sh)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, waitFor } from '../desktop/webdriver.mjs';

const binary = process.env.KORVEL_BINARY ?? '/usr/bin/korvel';
const artifacts = process.env.KORVEL_ARTIFACTS ?? join(process.cwd(), 'artifacts');
const env = { ...process.env, KORVEL_ALLOW_AUTOMATION: '1', GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' };
const home = process.env.HOME;
const userEntry = join(home, '.local', 'share', 'applications', 'ai.korvel.app.desktop');
const installedEntry = '/usr/share/applications/ai.korvel.app.desktop';

let driver;

before(async () => {
  mkdirSync(artifacts, { recursive: true });
  // What a start from a build folder leaves in the user's home: an entry of the same name that would hide the
  // installed one from the menu and send links to that build.
  mkdirSync(join(userEntry, '..'), { recursive: true });
  writeFileSync(userEntry, [
    '[Desktop Entry]', 'Type=Application', 'Name=Korvel', 'Exec=/home/dev/korvel/build/korvel %u',
    'Icon=ai.korvel.app', 'Terminal=false', 'NoDisplay=true', 'StartupWMClass=ai.korvel.app',
    'MimeType=x-scheme-handler/korvel;', '',
  ].join('\n'));
  driver = await Driver.start(env);
  await driver.newSession(binary, ['--automation']);
  await waitFor('the page', async () => (await driver.execute('return !!window.__korvelBridge && document.readyState === "complete";')).value,
    { timeoutMs: 30000 });
});

after(async () => {
  await driver?.stop();
});

test('the installed program opens its window on the page built into it', async () => {
  assert.equal(await driver.cmd('GET', '/title'), 'Korvel');
  const page = (await driver.execute('return [location.href, document.querySelectorAll("script[src*=\'/assets/\']").length];')).value;
  assert.match(page[0], /^korvel-app:\/\/localhost\//);
  assert.ok(page[1] > 0, `the built UI's scripts: ${page}`);
  // The start-up splash is drawn in #root too: the page is there once the launcher is.
  await waitFor('the launcher', async () => (await driver.execute('return !!document.querySelector(".launcher-title");')).value,
    { timeoutMs: 60000 });
  // WebKit draws the whole page for it: slow on a busy machine.
  const shot = await driver.cmd('GET', '/screenshot', undefined, 60000);
  writeFileSync(join(artifacts, 'installed-window.png'), Buffer.from(shot, 'base64'));
});

test('korvel: links go to the installed menu entry, with nothing written for them in the home', async () => {
  assert.match(readFileSync(installedEntry, 'utf8'), /^Exec=\/usr\/bin\/korvel %u$/m);
  await waitFor('the entry a build left to go', () => !existsSync(userEntry));
  assert.equal(existsSync(join(home, '.config', 'mimeapps.list')), false);
  const query = spawnSync('xdg-mime', ['query', 'default', 'x-scheme-handler/korvel'], { env, encoding: 'utf8' });
  assert.equal(query.stdout.trim(), 'ai.korvel.app.desktop', query.stderr);
});
