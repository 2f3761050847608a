// What one pane's transcript says: which agent ran there, what the user asked and what the agent reported
// doing. Line patterns only; agents' screens change often, so the rules stay loose and the full transcript
// travels with the note anyway.

export const PROMPT_LIMIT = 14;
export const ACTION_LIMIT = 18;
const ENTRY_MAX = 160;
const ENTRY_CUT = 157;
const MIN_PLAIN_LENGTH = 24;

export const AGENT_LABELS: Record<string, string> = {
  claude: 'Claude Code',
  codex: 'Codex CLI',
  gemini: 'Gemini CLI',
  agy: 'Agy',
  custom: 'Custom agent',
  shell: 'Shell',
};

export function agentLabel(kind: string): string {
  return AGENT_LABELS[kind] ?? kind;
}

export interface PaneDigest {
  kind: string;
  prompts: string[];
  actions: string[];
}

const KIND_PATTERNS: [string, RegExp][] = [
  ['claude', /claude code|anthropic|claude\.ai|welcome to claude|\bclaude\b/i],
  ['codex', /openai codex|\bcodex\b/i],
  ['gemini', /gemini cli|\bgemini\b/i],
  ['agy', /antigravity|\bagy\b/i],
];

// A shell or custom pane is whatever agent its output names; other kinds are what the user opened.
export function detectKind(kind: string, plain: string): string {
  if (kind !== 'shell' && kind !== 'custom') return kind;
  for (const [name, pattern] of KIND_PATTERNS) if (pattern.test(plain)) return name;
  return kind;
}

const DECORATION = /^[\s>›*•·_=~^|/\\.+\-–—#:╭╮╰╯┌┐└┘├┤┬┴┼─│║═╔╗╚╝▌▐░▒▓█◢◣◤◥<>(){}[\]]*$/;

export const NOISE_PATTERNS: RegExp[] = [
  /reply from|pinging |bytes=\d|time[=<]\d|ttl=\d|request timed out|packets:|approximate round|minimum =|ping statistics/i,
  /\+\s*\d+\s+lines?\b|to view transcript|esc to interrupt|ctrl \+ t/i,
  /^\s*working \(|^\s*thinking|^\s*\d+s\b.*interrupt/i,
  /use \/skills|hit `?\/feedback|tip:|\/model to change|press up to edit/i,
  /^\s*model:\s|^\s*directory:\s|^\s*provider:\s/i,
  /conversation interrupted|something went wrong/i,
  /^\s*microsoft windows|all rights reserved|copyright \(c\)|©/i,
];

export function isNoise(line: string): boolean {
  const trimmed = line.trim();
  if (trimmed.length < 2) return true;
  if (DECORATION.test(trimmed)) return true;
  return NOISE_PATTERNS.some((pattern) => pattern.test(trimmed));
}

export const PROMPT_PATTERNS: RegExp[] = [
  // an agent's prompt sign
  /^\s*[>›]\s+(\S.*)$/,
  // a Windows console or PowerShell prompt
  /^\s*(?:PS\s+)?[A-Za-z]:[\\/][^\n>]*>\s*(\S.+)$/,
  // a Unix shell prompt that shows the folder
  /^\s*[~/][^\n$#]*[$#]\s+(\S.+)$/,
];

const BULLET_ACTION = /^\s*[•·]\s+(\S.*)$/;
const WORD_ACTION =
  /^\s*(?:Ran|Running|Edited|Editing|Created|Creating|Updated|Updating|Wrote|Writing|Added|Adding|Removed|Deleted|Read|Reading|Inspect|Inspected|Inspecting|Search|Searched|Searching|Fixed|Fixing|Built|Building|Installed|Installing|Refactored|Renamed|Moved)\b/;

// Launching an agent or clearing the screen is not something the user asked for.
const NOT_PROMPTS = new Set(['claude', 'codex', 'gemini', 'agy', 'cls', 'clear', 'exit']);

function clean(text: string): string {
  return text.replace(/^[\s>›*•·]+/, '').replace(/\s+$/, '').trim();
}

// Adds to a list keeping it short: long entries are cut, case-insensitive repeats skipped, the oldest entry
// dropped beyond the limit.
export function addEntry(list: string[], text: string, limit: number): void {
  const entry = text.length > ENTRY_MAX ? `${text.slice(0, ENTRY_CUT)}…` : text;
  const folded = entry.toLowerCase();
  if (list.some((existing) => existing.toLowerCase() === folded)) return;
  list.push(entry);
  if (list.length > limit) list.shift();
}

export function promptOf(line: string): string | null | undefined {
  for (const pattern of PROMPT_PATTERNS) {
    const match = pattern.exec(line);
    if (!match) continue;
    const text = clean(match[1]);
    // null: a prompt line that gives no prompt (and is still no action)
    return text && !NOT_PROMPTS.has(text.toLowerCase()) ? text : null;
  }
  return undefined;
}

export function actionOf(line: string): string | null {
  if (!BULLET_ACTION.test(line) && !WORD_ACTION.test(line)) return null;
  return clean(line) || null;
}

// Null when the pane has nothing worth a section: no prompts, no actions and barely any text.
export function digestPane(kind: string, plain: string): PaneDigest | null {
  const digest: PaneDigest = { kind: detectKind(kind, plain), prompts: [], actions: [] };
  for (const raw of plain.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (isNoise(line)) continue;
    const prompt = promptOf(line);
    if (prompt !== undefined) {
      if (prompt) addEntry(digest.prompts, prompt, PROMPT_LIMIT);
      continue;
    }
    const action = actionOf(line);
    if (action) addEntry(digest.actions, action, ACTION_LIMIT);
  }
  if (digest.prompts.length === 0 && digest.actions.length === 0 && plain.trim().length < MIN_PLAIN_LENGTH) return null;
  return digest;
}
