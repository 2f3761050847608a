// A small W3C WebDriver client over fetch, for WebKitWebDriver driving the real Korvel window. Every call has
// a deadline: a program that does not allow automation makes the driver wait forever instead of failing.
import { spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { poll } from '../e2e/poll.mjs';

// A temporary home with its own XDG folders, and the environment that starts Korvel in it under automation.
export function automationHome(prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_STATE_HOME: join(home, 'state'),
    XDG_CACHE_HOME: join(home, 'cache'),
    SHELL: '/bin/sh',
    KORVEL_ALLOW_AUTOMATION: '1',
  };
  return { home, env };
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function waitFor(what, probe, { timeoutMs = 10000, everyMs = 50 } = {}) {
  return poll(probe, { timeout: timeoutMs, interval: everyMs, what });
}

export class Driver {
  static async start(env) {
    const port = await freePort();
    const proc = spawn('WebKitWebDriver', [`--port=${port}`, '--host=local'], {
      env,
      stdio: ['ignore', 'ignore', 'inherit'],
    });
    const driver = new Driver(`http://127.0.0.1:${port}`, proc);
    await waitFor('WebKitWebDriver', () => driver.request('GET', '/status', undefined, 1000).then(() => true));
    return driver;
  }

  constructor(base, proc) {
    this.base = base;
    this.proc = proc;
    this.session = null;
  }

  async request(method, path, body, timeoutMs = 15000) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  async newSession(binary, args) {
    const value = await this.request(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
      20000,
    );
    this.session = value.sessionId;
    return value;
  }

  cmd(method, path, body, timeoutMs) {
    return this.request(method, `/session/${this.session}${path}`, body, timeoutMs);
  }

  // Runs `body` as an async function in the page; its arguments are `args`.
  execute(body, args = [], timeoutMs = 15000) {
    return this.cmd('POST', '/execute/async', {
      script: `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.prototype.slice.call(arguments, 0, -1))
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`,
      args,
    }, timeoutMs);
  }

  // Calls a command through the page's bridge; the answer is {ok, value} with the command's error text thrown.
  invokeCommand(cmd, args = {}) {
    return this.execute(
      `const text = await window.webkit.messageHandlers.korvel.postMessage(JSON.stringify({ type: 'invoke', cmd: args[0], args: args[1] }));
       const answer = JSON.parse(text);
       if (!answer.ok) throw answer.error;
       return answer.value;`,
      [cmd, args],
    );
  }

  // The first element matching `css`, waited for.
  element(css) {
    return waitFor(`element ${css}`, async () => {
      const found = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
      return found.length > 0 && Object.values(found[0])[0];
    });
  }

  async click(css) {
    await this.cmd('POST', `/element/${await this.element(css)}/click`, {});
  }

  async type(css, text) {
    const id = await this.element(css);
    await this.cmd('POST', `/element/${id}/clear`, {});
    await this.cmd('POST', `/element/${id}/value`, { text });
  }

  async stop() {
    if (this.session) {
      await this.request('DELETE', `/session/${this.session}`, undefined, 5000).catch(() => {});
      this.session = null;
    }
    const exited = new Promise((r) => this.proc.once('exit', r));
    this.proc.kill('SIGTERM');
    await Promise.race([exited, new Promise((r) => setTimeout(r, 3000))]);
  }
}
