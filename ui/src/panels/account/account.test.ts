import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain JavaScript stand-ins shared with the desktop window's tests
import { anonKey, startService, startSite } from '../../../../tests/e2e/account/standins.mjs';
import { createAuthClient } from './client';
import { NOT_VERIFIED, judgeDeepLink } from './deepLink';
import { avatarLetter, settingsName, sidebarName } from './profile';
import { isConfigured, notConfiguredMessage, parseSettings, type AccountSettings } from './settings';
import { EXCHANGE_FAILED, OPEN_FAILED, SignIn } from './signIn';

describe('build settings', () => {
  it('reads the file the program serves, and treats anything else as no settings', () => {
    expect(parseSettings('{"serviceUrl":" https://x.supabase.co ","publicKey":"k","siteOrigin":"https://korvel.dev//"}')).toEqual({
      serviceUrl: 'https://x.supabase.co',
      publicKey: 'k',
      siteOrigin: 'https://korvel.dev',
    });
    for (const body of ['<!doctype html><title>Korvel</title>', '[]', 'null', '{"publicKey":3}'])
      expect(isConfigured(parseSettings(body)), body).toBe(false);
  });

  it.each([
    [{ serviceUrl: '', publicKey: '', siteOrigin: '' }, false, "Login isn't configured. Missing build settings: KORVEL_ACCOUNT_SERVICE_URL, KORVEL_ACCOUNT_PUBLIC_KEY, KORVEL_ACCOUNT_SITE_ORIGIN."],
    [{ serviceUrl: 'u', publicKey: 'k', siteOrigin: '' }, false, "Login isn't configured. Missing build setting: KORVEL_ACCOUNT_SITE_ORIGIN."],
    [{ serviceUrl: 'u', publicKey: '', siteOrigin: 's' }, false, "Login isn't configured. Missing build setting: KORVEL_ACCOUNT_PUBLIC_KEY."],
    // The key and the site make the gate; the browser sign-in still needs the service address.
    [{ serviceUrl: '', publicKey: 'k', siteOrigin: 's' }, true, "Login isn't configured. Missing build setting: KORVEL_ACCOUNT_SERVICE_URL."],
    [{ serviceUrl: 'u', publicKey: 'k', siteOrigin: 's' }, true, null],
  ])('%o: configured %s, message %s', (settings: AccountSettings, configured, message) => {
    expect(isConfigured(settings)).toBe(configured);
    expect(notConfiguredMessage(settings)).toBe(message);
  });
});

describe('deep links', () => {
  it.each([
    ['not a URL', 'korvel ://x?code=1&state=s', 's', 'ignore'],
    ['another scheme', 'https://korvel.dev/cb?code=1&state=s', 's', 'ignore'],
    ['no code', 'korvel://auth/callback?state=s', 's', 'ignore'],
    ['an empty code', 'korvel://auth/callback?code=&state=s', 's', 'ignore'],
    ['no pending sign-in', 'korvel://auth/callback?code=1&state=s', null, 'refuse'],
    ['another state', 'korvel://auth/callback?code=1&state=t', 's', 'refuse'],
    ['no state', 'korvel://auth/callback?code=1', 's', 'refuse'],
    ['the pending state', 'KORVEL://auth/callback?code=c%2B1&state=s', 's', 'exchange'],
  ])('%s: %s', (_what, url, pending, kind) => {
    const verdict = judgeDeepLink(url, pending);
    expect(verdict.kind).toBe(kind);
    if (verdict.kind === 'exchange') expect(verdict.code).toBe('c+1');
  });
});

describe('the user as shown', () => {
  it.each([
    [{ username: 'ada', email: 'lovelace@example.com' }, 'A', '@ada', '@ada'],
    [{ username: null, email: 'lovelace@example.com' }, 'L', 'lovelace@example.com', 'Your account'],
    [{ username: null, email: '' }, '?', '', 'Your account'],
    [{ username: 'émile', email: '' }, 'É', '@émile', '@émile'],
    [{ username: '𝒳avier', email: '' }, '𝒳', '@𝒳avier', '@𝒳avier'],
  ])('%o', (user, letter, sidebar, settings) => {
    expect(avatarLetter(user)).toBe(letter);
    expect(sidebarName(user)).toBe(sidebar);
    expect(settingsName(user)).toBe(settings);
  });
});

// The real client library against stand-ins of the site and the account service.
describe('browser sign-in', () => {
  const key = anonKey();
  let site: Awaited<ReturnType<typeof startSite>>;
  let service: Awaited<ReturnType<typeof startService>>;
  beforeAll(async () => {
    // Node 20 has no WebSocket of its own; the client library wants one for its (unused) realtime part.
    (globalThis as { WebSocket?: unknown }).WebSocket ??= (await import('ws')).WebSocket;
    site = await startSite();
    service = await startService({ publicKey: key });
  });
  afterAll(async () => {
    await site.close();
    await service.close();
  });

  function signIn({ openFails = false } = {}) {
    const opened: string[] = [];
    let n = 0;
    const flow = new SignIn({
      settings: { serviceUrl: service.url, publicKey: key, siteOrigin: site.origin },
      createClient: createAuthClient,
      openUrl: async (url) => {
        if (openFails) throw new Error('no browser');
        opened.push(url);
      },
      fetch: (...args) => fetch(...args),
      randomUUID: () => `state-${++n}`,
    });
    return { flow, opened };
  }

  const until = async (what: string, probe: () => boolean) => {
    for (let i = 0; i < 200 && !probe(); i++) await new Promise((r) => setTimeout(r, 10));
    if (!probe()) throw new Error(`timed out waiting for ${what}`);
  };

  it('without settings: local mode, no session check, nothing opened', async () => {
    let created = false;
    const flow = new SignIn({
      settings: { serviceUrl: '', publicKey: '', siteOrigin: '' },
      createClient: async () => {
        created = true;
        throw new Error('no client in local mode');
      },
      openUrl: async () => undefined,
      fetch,
      randomUUID: () => 'x',
    });
    expect(flow.snapshot).toMatchObject({ mode: 'local', loading: false, user: null });
    await flow.start();
    expect(created).toBe(false);
  });

  it('opens the site with the state, refuses foreign, stale and cancelled codes, then signs in with the profile name', async () => {
    const { flow, opened } = signIn();
    expect(flow.snapshot).toMatchObject({ mode: 'account', loading: true });
    await flow.start();
    expect(flow.snapshot).toMatchObject({ loading: false, user: null, signingIn: false });

    // A code before any sign-in started is refused.
    await flow.handleDeepLinks(['korvel://auth/callback?code=early&state=state-1']);
    expect(flow.snapshot.error).toBe(NOT_VERIFIED);

    await flow.continueWithBrowser();
    expect(opened).toEqual([`${site.origin}/auth/desktop?state=state-1`]);
    expect(flow.snapshot).toMatchObject({ signingIn: true, error: null });

    // Other schemes and links without a code change nothing; a wrong state ends the wait.
    await flow.handleDeepLinks(['https://example.com/?code=1&state=state-1', 'korvel://auth/callback?state=state-1']);
    expect(flow.snapshot).toMatchObject({ signingIn: true, error: null });
    await flow.handleDeepLinks(['korvel://auth/callback?code=forged&state=someone-else']);
    expect(flow.snapshot).toMatchObject({ signingIn: false, error: NOT_VERIFIED });

    // After Cancel the late code of that attempt is refused too.
    await flow.continueWithBrowser();
    flow.cancel();
    await flow.handleDeepLinks(['korvel://auth/callback?code=late&state=state-2']);
    expect(flow.snapshot).toMatchObject({ signingIn: false, error: NOT_VERIFIED });
    expect(site.exchanged).toEqual([]);

    // The user's metadata has no name; the profile row has.
    const { tokenHash } = service.addUser({ email: 'ada@example.com', username: 'ada' });
    site.issue('good-code', tokenHash);
    await flow.continueWithBrowser();
    expect(opened.at(-1)).toBe(`${site.origin}/auth/desktop?state=state-3`);
    await flow.handleDeepLinks(['korvel://auth/callback?code=good-code&state=state-3']);
    expect(site.exchanged.at(-1)).toEqual({ contentType: 'application/json', body: { code: 'good-code' } });
    await until('the profile name', () => flow.snapshot.user?.username === 'ada');
    expect(flow.snapshot).toMatchObject({ signingIn: false, error: null, user: { email: 'ada@example.com', username: 'ada' } });

    // The same code again: the pending token is gone.
    await flow.handleDeepLinks(['korvel://auth/callback?code=good-code&state=state-3']);
    expect(flow.snapshot.error).toBe(NOT_VERIFIED);

    await flow.signOut();
    expect(flow.snapshot.user).toBeNull();
    expect(service.requests.some((r: { path: string }) => r.path === '/auth/v1/logout')).toBe(true);
    flow.stop();
  });

  it('shows the failures of each step', async () => {
    const { flow } = signIn();
    await flow.start();

    // The site refuses the code with its own text, or with none.
    await flow.continueWithBrowser();
    await flow.handleDeepLinks(['korvel://auth/callback?code=unknown&state=state-1']);
    expect(flow.snapshot).toMatchObject({ signingIn: false, error: 'This sign-in code has expired. Please try again.', user: null });

    const bare = new SignIn({
      settings: { serviceUrl: service.url, publicKey: key, siteOrigin: site.origin },
      createClient: createAuthClient,
      openUrl: async () => undefined,
      fetch: async () => new Response('Bad gateway', { status: 502 }),
      randomUUID: () => 'only',
    });
    await bare.start();
    await bare.continueWithBrowser();
    await bare.handleDeepLinks(['korvel://auth/callback?code=c&state=only']);
    expect(bare.snapshot.error).toBe(EXCHANGE_FAILED);

    // The site hands out a token hash the service does not take: the service's own message.
    site.issue('stale-code', 'th-never-issued');
    await flow.continueWithBrowser();
    await flow.handleDeepLinks(['korvel://auth/callback?code=stale-code&state=state-2']);
    expect(flow.snapshot).toMatchObject({ signingIn: false, error: 'Email link is invalid or has expired', user: null });

    const { flow: closed } = signIn({ openFails: true });
    await closed.start();
    await closed.continueWithBrowser();
    expect(closed.snapshot).toMatchObject({ signingIn: false, error: OPEN_FAILED });
    // With the pending token dropped, a code for it is refused.
    await closed.handleDeepLinks(['korvel://auth/callback?code=c&state=state-1']);
    expect(closed.snapshot.error).toBe(NOT_VERIFIED);
    for (const f of [flow, bare, closed]) f.stop();
  });

  it('a user name in the metadata wins over the profile', async () => {
    const { flow } = signIn();
    await flow.start();
    const { tokenHash } = service.addUser({ email: 'grace@example.com', metadata: { username: 'grace' }, username: 'other' });
    site.issue('meta-code', tokenHash);
    await flow.continueWithBrowser();
    await flow.handleDeepLinks(['korvel://auth/callback?code=meta-code&state=state-1']);
    await until('the user', () => flow.snapshot.user !== null);
    expect(flow.snapshot.user).toMatchObject({ username: 'grace', email: 'grace@example.com' });
    flow.stop();
  });
});
