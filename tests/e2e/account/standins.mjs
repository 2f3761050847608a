// Stand-ins for the two services a browser sign-in talks to, on 127.0.0.1: the product's web site (the page
// the browser opens and the code exchange) and the account service (its auth and database endpoints as
// supabase-js calls them: /auth/v1/verify, /token, /user, /logout and /rest/v1/profiles). Both answer
// cross-origin requests, as the real ones must for a page served from the program.
//   const site = await startSite(); const service = await startService({ publicKey });
import { createServer } from 'node:http';
import { randomUUID } from 'node:crypto';

const b64url = (value) => Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');

// The public ("anon") key is a JSON Web Token of role "anon"; the stand-in only checks it is sent.
export function anonKey() {
  return [b64url({ alg: 'HS256', typ: 'JWT' }), b64url({ iss: 'supabase', ref: 'korvelstandin', role: 'anon', iat: 1700000000, exp: 2000000000 }), b64url('stand-in signature')].join('.');
}

function cors(req, res) {
  res.setHeader('access-control-allow-origin', req.headers.origin ?? '*');
  res.setHeader('access-control-allow-methods', 'GET, POST, PATCH, DELETE, OPTIONS');
  res.setHeader('access-control-allow-headers', req.headers['access-control-request-headers'] ?? '*');
  res.setHeader('access-control-expose-headers', 'x-supabase-api-version, content-range');
  res.setHeader('access-control-max-age', '600');
}

async function body(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString('utf8');
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

function json(res, status, value, headers = {}) {
  res.writeHead(status, { 'content-type': 'application/json', ...headers });
  res.end(value === undefined ? '' : JSON.stringify(value));
}

async function listen(server) {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return `http://127.0.0.1:${server.address().port}`;
}

// The site: "/auth/desktop?state=..." is the page the browser opens (recorded in `opened`); POST
// "/api/desktop/exchange" with {code} answers {token_hash} for a code given out by `issue`, and
// {error} with 400 for any other.
export async function startSite() {
  const opened = [];
  const exchanged = [];
  const codes = new Map();
  const server = createServer(async (req, res) => {
    cors(req, res);
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const url = new URL(req.url, 'http://site');
    if (url.pathname === '/auth/desktop' && req.method === 'GET') {
      opened.push(url.searchParams.get('state'));
      res.writeHead(200, { 'content-type': 'text/html' });
      return res.end('<!doctype html><title>Sign in</title><p>Finish signing in in Korvel.</p>');
    }
    if (url.pathname === '/api/desktop/exchange' && req.method === 'POST') {
      const request = await body(req);
      exchanged.push({ contentType: req.headers['content-type'], body: request });
      const tokenHash = request && typeof request === 'object' ? codes.get(request.code) : undefined;
      if (!tokenHash) return json(res, 400, { error: 'This sign-in code has expired. Please try again.' });
      codes.delete(request.code);
      return json(res, 200, { token_hash: tokenHash });
    }
    json(res, 404, { error: 'not found' });
  });
  const origin = await listen(server);
  return {
    origin,
    opened,
    exchanged,
    // A one-time code the site would put into the korvel: link, standing for the token hash of a magic link.
    issue(code, tokenHash) {
      codes.set(code, tokenHash);
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The account service. `addUser({ email, metadata, username })` creates a user (with a profile row when
// `username` is given) and answers a token hash that /auth/v1/verify accepts once as a "magiclink".
export async function startService({ publicKey }) {
  const requests = [];
  const users = new Map();
  const tokenHashes = new Map();
  const accessTokens = new Map();
  const refreshTokens = new Map();

  function session(userId) {
    const user = users.get(userId);
    const now = Math.floor(Date.now() / 1000);
    const access = [b64url({ alg: 'HS256', typ: 'JWT' }), b64url({ sub: userId, role: 'authenticated', email: user.email, iat: now, exp: now + 3600, session_id: randomUUID() }), b64url(randomUUID())].join('.');
    const refresh = randomUUID();
    accessTokens.set(access, userId);
    refreshTokens.set(refresh, userId);
    return { access_token: access, token_type: 'bearer', expires_in: 3600, expires_at: now + 3600, refresh_token: refresh, user: user.record };
  }

  const authError = (res, status, code, msg) => json(res, status, { code, error_code: code, msg }, { 'x-supabase-api-version': '2024-01-01' });

  const server = createServer(async (req, res) => {
    cors(req, res);
    if (req.method === 'OPTIONS') return res.writeHead(204).end();
    const url = new URL(req.url, 'http://service');
    const request = await body(req);
    const bearer = (req.headers.authorization ?? '').replace(/^Bearer /, '');
    requests.push({ method: req.method, path: url.pathname, query: url.search, body: request, apikey: req.headers.apikey });
    if (req.headers.apikey !== publicKey) return json(res, 401, { message: 'Invalid API key' });

    if (url.pathname === '/auth/v1/verify' && req.method === 'POST') {
      const userId = request?.type === 'magiclink' ? tokenHashes.get(request.token_hash) : undefined;
      if (!userId) return authError(res, 403, 'otp_expired', 'Email link is invalid or has expired');
      tokenHashes.delete(request.token_hash);
      return json(res, 200, session(userId));
    }
    if (url.pathname === '/auth/v1/token' && url.searchParams.get('grant_type') === 'refresh_token' && req.method === 'POST') {
      const userId = refreshTokens.get(request?.refresh_token);
      if (!userId) return authError(res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      refreshTokens.delete(request.refresh_token);
      return json(res, 200, session(userId));
    }
    if (url.pathname === '/auth/v1/user' && req.method === 'GET') {
      const userId = accessTokens.get(bearer);
      if (!userId) return authError(res, 401, 'bad_jwt', 'invalid JWT');
      return json(res, 200, users.get(userId).record);
    }
    if (url.pathname === '/auth/v1/logout' && req.method === 'POST') {
      const userId = accessTokens.get(bearer);
      if (!userId) return authError(res, 401, 'bad_jwt', 'invalid JWT');
      for (const [token, owner] of [...accessTokens, ...refreshTokens]) {
        if (owner === userId) accessTokens.delete(token), refreshTokens.delete(token);
      }
      return res.writeHead(204).end();
    }
    // PostgREST: GET /rest/v1/profiles?select=username&id=eq.<id>, a list of rows; row-level security lets a
    // user read only their own row.
    if (url.pathname === '/rest/v1/profiles' && req.method === 'GET') {
      const viewer = accessTokens.get(bearer);
      const id = (url.searchParams.get('id') ?? '').replace(/^eq\./, '');
      const row = viewer === id ? users.get(id)?.profile : undefined;
      const columns = (url.searchParams.get('select') ?? '*').split(',');
      const rows = row ? [Object.fromEntries(Object.entries(row).filter(([k]) => columns.includes('*') || columns.includes(k)))] : [];
      return json(res, 200, rows, { 'content-range': `0-${rows.length - 1}/*` });
    }
    json(res, 404, { message: `no route ${req.method} ${url.pathname}` });
  });
  const url = await listen(server);
  return {
    url,
    requests,
    addUser({ email = '', metadata = {}, username } = {}) {
      const id = randomUUID();
      const record = { id, aud: 'authenticated', role: 'authenticated', email, user_metadata: metadata, app_metadata: { provider: 'email' }, created_at: new Date().toISOString() };
      users.set(id, { email, record, profile: username === undefined ? undefined : { id, username } });
      const tokenHash = `th-${randomUUID()}`;
      tokenHashes.set(tokenHash, id);
      return { id, tokenHash };
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
