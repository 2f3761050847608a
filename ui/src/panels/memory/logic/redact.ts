// Credentials that show up in a terminal (an agent echoing an env file, a curl with a header) must not land
// in plain-text notes or in a memory file inside the user's repository. Only runs of characters that are
// plainly secrets are masked, each by a marker that keeps its kind; ordinary text passes unchanged.

// Random keys mix upper case, lower case and digits; branch names and prose that share a prefix do not.
function looksRandom(body: string): boolean {
  return body.length >= 20 && /[0-9]/.test(body) && /[a-z]/.test(body) && /[A-Z]/.test(body);
}

interface Rule {
  pattern: RegExp;
  replace: (match: string, ...groups: string[]) => string;
}

const RULES: Rule[] = [
  // A whole key block; a block whose end fell outside the captured text is masked to the end.
  {
    pattern: /-----BEGIN ((?:[A-Z0-9]+ )*)PRIVATE KEY-----[\s\S]*?(?:-----END \1PRIVATE KEY-----|$)/g,
    replace: (_m, kind) => privateKeyMarker(kind),
  },
  // The end of a block whose start scrolled out: the base64 lines right above it go too.
  {
    pattern: /(?:^[ \t]*[A-Za-z0-9+/=]{16,}[ \t]*\r?\n)*^[ \t]*-----END ((?:[A-Z0-9]+ )*)PRIVATE KEY-----/gm,
    replace: (_m, kind) => privateKeyMarker(kind),
  },
  {
    pattern: /\bsk-ant-[A-Za-z0-9_-]+/g,
    replace: (m) => (looksRandom(m.slice(7)) ? '[redacted anthropic key]' : m),
  },
  {
    pattern: /\bsk-[A-Za-z0-9_-]+/g,
    replace: (m) => (looksRandom(m.slice(3)) ? '[redacted openai key]' : m),
  },
  { pattern: /\bgh[pousr]_[A-Za-z0-9]{36,}\b/g, replace: () => '[redacted github token]' },
  { pattern: /\bgithub_pat_[A-Za-z0-9_]{22,}/g, replace: () => '[redacted github token]' },
  { pattern: /\b(?:AKIA|ASIA)[A-Z0-9]{16}\b/g, replace: () => '[redacted aws key id]' },
  {
    pattern: /\bxox[abprse]-[A-Za-z0-9-]{10,}/g,
    replace: (m) => (/\d/.test(m) ? '[redacted slack token]' : m),
  },
  // Placeholders such as <token> or $TOKEN are not tokens.
  {
    pattern: /(\bAuthorization:[ \t]*Bearer[ \t]+)[A-Za-z0-9._~+/=-]{8,}/gi,
    replace: (_m, head) => `${head}[redacted bearer token]`,
  },
];

function privateKeyMarker(kind: string | undefined): string {
  const name = (kind ?? '').trim().toLowerCase();
  return `[redacted ${name ? `${name} ` : ''}private key]`;
}

export function maskSecrets(text: string): string {
  let out = text;
  for (const rule of RULES) out = out.replace(rule.pattern, rule.replace as (substring: string, ...args: unknown[]) => string);
  return out;
}
