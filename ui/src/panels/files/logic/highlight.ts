// Colouring of a whole text in one pass, as the rules define it. The editor keeps the same result up to date
// line by line (document.ts); this is the reference it is tested against, and the form tests read.
import type { Language } from './languages';
import { KINDS, grammarOf, nextToken, type Kind } from './rules';

export const COLOUR_LIMIT = 200_000;

export interface Token {
  start: number;
  end: number;
  kind: Kind;
}

const id = (kind: Kind) => KINDS.indexOf(kind);
const HEADING = /^#{1,6}[ \t]/;
const LIST = /^([ \t]*)([-*+]|\d+\.)(?=[ \t])/;
const FENCE = /^(?:```|~~~)/;
const CODE = /`[^`\n]+`/y;
const BOLD = /\*\*[^*\n]+\*\*/y;
const LINK = /\[[^\]\n]*\]\([^)\n]*\)/y;

// Markdown goes line by line and needs nothing from other lines. Flat [start, end, kind] triples relative to
// the line, coloured tokens only.
export function markdownLine(line: string): number[] {
  if (line.length === 0) return [];
  if (HEADING.test(line)) return [0, line.length, id('md-heading')];
  if (line.startsWith('>')) return [0, line.length, id('comment')];
  if (FENCE.test(line)) return [0, line.length, id('string')];
  const out: number[] = [];
  let pos = 0;
  const list = LIST.exec(line);
  if (list) {
    pos = list[0].length;
    out.push(list[1].length, pos, id('keyword'));
  }
  const inline: [RegExp, number][] = [
    [CODE, id('string')],
    [BOLD, id('md-bold')],
    [LINK, id('md-link')],
  ];
  while (pos < line.length) {
    let end = -1;
    let kind = 0;
    for (const [re, k] of inline) {
      re.lastIndex = pos;
      if (re.test(line)) {
        end = re.lastIndex;
        kind = k;
        break;
      }
    }
    if (end > pos) {
      out.push(pos, end, kind);
      pos = end;
    } else pos++;
  }
  return out;
}

// Every token of the text, plain characters left out. `all` tries every rule at every position instead of
// only those that can begin with the character there.
export function tokenize(text: string, language: Language, all = false): Token[] {
  const tokens: Token[] = [];
  if (text.length > COLOUR_LIMIT) return tokens;
  if (language === 'markdown') {
    let start = 0;
    for (const line of text.split('\n')) {
      const t = markdownLine(line);
      for (let i = 0; i < t.length; i += 3) tokens.push({ start: start + t[i], end: start + t[i + 1], kind: KINDS[t[i + 2]] });
      start += line.length + 1;
    }
    return tokens;
  }
  const grammar = grammarOf(language);
  if (!grammar) return tokens;
  const seeks = new Set<string>();
  for (let pos = 0; pos < text.length; ) {
    const { end, kind } = nextToken(grammar, text, pos, seeks, all);
    if (kind !== 0) tokens.push({ start: pos, end, kind: KINDS[kind] });
    pos = end;
  }
  return tokens;
}

export function escapeHtml(text: string): string {
  let out = '';
  let last = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const entity = c === 38 ? '&amp;' : c === 60 ? '&lt;' : c === 62 ? '&gt;' : c === 34 ? '&quot;' : c === 39 ? '&#39;' : null;
    if (entity) {
      out += text.slice(last, i) + entity;
      last = i + 1;
    }
  }
  return last === 0 ? text : out + text.slice(last);
}

// The whole text as coloured HTML.
export function highlightHtml(text: string, language: Language): string {
  let out = '';
  let pos = 0;
  for (const token of tokenize(text, language)) {
    out += escapeHtml(text.slice(pos, token.start));
    out += `<span class="tok tok-${token.kind}">${escapeHtml(text.slice(token.start, token.end))}</span>`;
    pos = token.end;
  }
  return out + escapeHtml(text.slice(pos));
}
