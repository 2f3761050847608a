// The colouring rules of each language. At every position the rules are tried in order, each anchored there;
// the first that matches a non-empty text makes a token. A rule may run past the end of its line (block
// comments, multi-line strings): such a rule finds its closer by searching, and when the search fails it
// names the closer it looked for, so that an edit that adds one later can be told to reach back.
import type { Language } from './languages';

export const KINDS = [
  'plain',
  'comment',
  'string',
  'number',
  'keyword',
  'constant',
  'function',
  'macro',
  'type',
  'property',
  'identifier',
  'operator',
  'punctuation',
  'meta',
  'label',
  'tag',
  'tag-bracket',
  'md-heading',
  'md-bold',
  'md-link',
] as const;
export type Kind = (typeof KINDS)[number];
const kindId = (kind: Kind): number => KINDS.indexOf(kind);

// Closers a failed search looked for; an edit whose text holds one of them may change that failure.
export type Seeks = Set<string>;

type Matcher = (text: string, pos: number, seeks: Seeks) => number;

export interface Rule {
  kind: number;
  // The characters a match can begin with; null for any.
  first: string | null;
  match: Matcher;
}

export interface Grammar {
  rules: Rule[];
  // Rules to try per ASCII code, and for every other character.
  byCode: Rule[][];
  other: Rule[];
  // A lookahead over "\s*" can see past blank lines.
  lookaheadCrossesLines: boolean;
}

const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const UPPER = LOWER.toUpperCase();
const DIGITS = '0123456789';
const LETTERS = LOWER + UPPER + '_';
const WORD = LETTERS + DIGITS;

function regex(kind: Kind, source: string, first: string | null, flags = ''): Rule {
  const re = new RegExp(source, `y${flags}`);
  return {
    kind: kindId(kind),
    first,
    match: (text, pos) => {
      re.lastIndex = pos;
      return re.test(text) && re.lastIndex > pos ? re.lastIndex : -1;
    },
  };
}

function words(kind: Kind, list: string, word = '\\w'): Rule {
  const names = list.trim().split(/\s+/);
  const first = [...new Set(names.map((name) => name[0]))].join('');
  return regex(kind, `(?<!${word})(?:${names.join('|')})(?!${word})`, first);
}

// From an opener to the nearest closer, across lines.
function delimited(kind: Kind, opener: string | RegExp, closer: string, first: string): Rule {
  const re = typeof opener === 'string' ? null : new RegExp(opener.source, `y${opener.flags}`);
  return {
    kind: kindId(kind),
    first,
    match: (text, pos, seeks) => {
      let from: number;
      if (re) {
        re.lastIndex = pos;
        if (!re.test(text)) return -1;
        from = re.lastIndex;
      } else {
        if (!text.startsWith(opener as string, pos)) return -1;
        from = pos + (opener as string).length;
      }
      const at = text.indexOf(closer, from);
      if (at < 0) {
        seeks.add(closer);
        return -1;
      }
      return at + closer.length;
    },
  };
}

// A quoted string that may run over lines, with backslash escapes; in backquotes "${…}" (without nested
// braces) is allowed inside.
function quoted(kind: Kind, quote: string, escapes: boolean, template = false): Rule {
  return {
    kind: kindId(kind),
    first: quote,
    match: (text, pos, seeks) => {
      if (text[pos] !== quote) return -1;
      const n = text.length;
      let i = pos + 1;
      while (i < n) {
        const c = text[i];
        if (c === quote) return i + 1;
        if (escapes && c === '\\') i += 2;
        else if (template && c === '$' && text[i + 1] === '{') {
          let j = i + 2;
          while (j < n && text[j] !== '}' && text[j] !== quote) j++;
          i = j < n && text[j] === '}' ? j + 1 : i + 1;
        } else i++;
      }
      seeks.add(quote);
      if (escapes) seeks.add('\\');
      return -1;
    },
  };
}

// Strings that end with their line.
const DQ_LINE = '"(?:\\\\.|[^"\\\\\\n])*"';
const SQ_LINE = "'(?:\\\\.|[^'\\\\\\n])*'";

const JS_KEYWORDS =
  'async await break case catch class const continue debugger default delete do else enum export extends finally for from function get if implements import in instanceof interface let new of package private protected public readonly return set static super switch this throw try typeof var void while with yield declare namespace type keyof infer satisfies abstract override';
const JS_IDENT_START = LETTERS + '$';
const JS_IDENT = '[A-Za-z_$][\\w$]*';

const javascript: Rule[] = [
  regex('comment', '//[^\\n]*', '/'),
  delimited('comment', '/*', '*/', '/'),
  quoted('string', '`', true, true),
  regex('string', DQ_LINE, '"'),
  regex('string', SQ_LINE, "'"),
  regex('number', '\\b0[xX][0-9a-fA-F_]+n?\\b', '0'),
  regex('number', '\\b\\d[\\d_]*(?:\\.\\d[\\d_]*)?(?:[eE][+-]?\\d+)?n?\\b', DIGITS),
  words('keyword', JS_KEYWORDS, '[\\w$]'),
  words('constant', 'true false null undefined NaN Infinity', '[\\w$]'),
  regex('function', `${JS_IDENT}(?=[ \\t]*\\()`, JS_IDENT_START),
  regex('type', '[A-Z][\\w$]*', UPPER),
  regex('property', `(?<=\\.)${JS_IDENT}`, JS_IDENT_START),
  regex('identifier', JS_IDENT, JS_IDENT_START),
  regex('operator', '[-+*/%=<>!&|^~?:.]+', '-+*/%=<>!&|^~?:.'),
  regex('punctuation', '[{}()[\\];,]', '{}()[];,'),
];

const RUST_KEYWORDS =
  'as async await break const continue crate dyn else enum extern false fn for if impl in let loop match mod move mut pub ref return self Self static struct super trait true type unsafe use where while';
const IDENT = '[A-Za-z_]\\w*';

const rust: Rule[] = [
  regex('comment', '//[^\\n]*', '/'),
  delimited('comment', '/*', '*/', '/'),
  quoted('string', '"', true),
  regex('string', "'(?:[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]|[^\\\\'\\n]|\\\\.)'", "'"),
  delimited('meta', /#!?\[/, ']', '#'),
  regex('number', '\\b0[xX][0-9a-fA-F_]+\\b', '0'),
  regex('number', '\\b\\d[\\d_]*(?:\\.\\d[\\d_]*)?(?:[eE][+-]?\\d+)?(?:[iuf]\\d+)?\\b', DIGITS),
  words('keyword', RUST_KEYWORDS),
  regex('function', `${IDENT}(?=[ \\t]*\\()`, LETTERS),
  regex('macro', `${IDENT}!(?!=)`, LETTERS),
  regex('type', '[A-Z]\\w*', UPPER),
  regex('label', `'${IDENT}`, "'"),
  regex('identifier', IDENT, LETTERS),
  regex('operator', '[-+*/%=<>!&|^~?:]+', '-+*/%=<>!&|^~?:'),
  regex('punctuation', '[{}()[\\];,.]', '{}()[];,.'),
];

const CSS_WORD = WORD + '-';
const css: Rule[] = [
  delimited('comment', '/*', '*/', '/'),
  regex('string', DQ_LINE, '"'),
  regex('string', SQ_LINE, "'"),
  regex('meta', '@[\\w-]+', '@'),
  regex('number', '#[0-9a-fA-F]{3,8}\\b', '#'),
  regex('number', '\\b-?\\d*\\.?\\d+(?:px|em|rem|%|vh|vw|s|ms|deg|fr|ch|ex|pt|vmin|vmax)?\\b', CSS_WORD + '.'),
  regex('function', '\\b[\\w-]+(?=\\s*\\()', CSS_WORD),
  regex('keyword', '[.#][\\w-]+', '.#'),
  regex('property', '\\b[a-z-]+(?=\\s*:)', LOWER + '-'),
  regex('type', ':{1,2}[\\w-]+', ':'),
  regex('identifier', '\\b[\\w-]+\\b', CSS_WORD),
  regex('operator', '[>+~*=]', '>+~*='),
  regex('punctuation', '[{}();:,]', '{}();:,'),
];

const json: Rule[] = [
  regex('property', `${DQ_LINE}(?=[ \\t]*:)`, '"'),
  regex('string', DQ_LINE, '"'),
  regex('number', '-?\\b\\d[\\d_]*(?:\\.\\d+)?(?:[eE][+-]?\\d+)?\\b', DIGITS + '-'),
  words('constant', 'true false null'),
  regex('punctuation', '[{}[\\]:,]', '{}[]:,'),
];

const PY_PREFIX = 'rRbBfF';
const python: Rule[] = [
  regex('comment', '#[^\\n]*', '#'),
  delimited('string', /[rRbBfF]?"""/, '"""', PY_PREFIX + '"'),
  delimited('string', /[rRbBfF]?'''/, "'''", PY_PREFIX + "'"),
  regex('string', `[rRbBfF]?(?:${DQ_LINE}|${SQ_LINE})`, PY_PREFIX + '"\''),
  regex('meta', '@[\\w.]+', '@'),
  regex('number', '\\b\\d[\\d_]*(?:\\.\\d+)?(?:[eE][+-]?\\d+)?j?\\b', DIGITS),
  words(
    'keyword',
    'and as assert async await break class continue def del elif else except finally for from global if import in is lambda nonlocal not or pass raise return try while with yield match case',
  ),
  words('constant', 'True False None self cls'),
  regex('function', `${IDENT}(?=[ \\t]*\\()`, LETTERS),
  regex('type', '[A-Z]\\w*', UPPER),
  regex('identifier', IDENT, LETTERS),
  regex('operator', '[-+*/%=<>!&|^~?:.@]+', '-+*/%=<>!&|^~?:.@'),
  regex('punctuation', '[{}()[\\];,]', '{}()[];,'),
];

const shellFunction = regex('function', '[A-Za-z_][\\w-]*\\(\\)', LETTERS);
const shell: Rule[] = [
  regex('comment', '#[^\\n]*', '#'),
  quoted('string', '"', true),
  quoted('string', "'", false),
  regex('constant', '\\$\\{[^}\\n]*\\}|\\$[A-Za-z_]\\w*|\\$[\\d@*#?!-]', '$'),
  words(
    'keyword',
    'if then elif else fi for while until do done case esac function in select return export local readonly declare source alias unset echo cd set',
  ),
  { ...shellFunction, match: (text, pos, seeks) => (pos === 0 ? shellFunction.match(text, pos, seeks) : -1) },
  regex('meta', '(?:^|\\s)-{1,2}[\\w-]+', null),
  regex('number', '\\b\\d+\\b', DIGITS),
  regex('identifier', '\\b[\\w-]+\\b', WORD + '-'),
  regex('operator', '[|&;<>=]+', '|&;<>='),
  regex('punctuation', '[{}()[\\],]', '{}()[],'),
];

const AT_LINE_START = '(?<=^[ \\t]*)';
const yaml: Rule[] = [
  regex('comment', '#[^\\n]*', '#'),
  regex('property', `${AT_LINE_START}(?:-[ \\t]*)?[\\w.$-]+(?=[ \\t]*:)`, WORD + '.$-', 'm'),
  regex('string', DQ_LINE, '"'),
  regex('string', "'[^'\\n]*'", "'"),
  regex('meta', '&[\\w-]+|\\*[\\w-]+|<<:', '&*<'),
  regex('number', '\\b-?\\d+(?:\\.\\d+)?\\b', WORD + '-'),
  regex('constant', '(?<!\\w)(?:true|false|null|yes|no|on|off)(?!\\w)|~', 'tfnyo~'),
  regex('punctuation', '[:[\\]{},|>-]', ':[]{},|>-'),
];

const toml: Rule[] = [
  regex('comment', '#[^\\n]*', '#'),
  regex('keyword', `${AT_LINE_START}(?:\\[\\[[^\\]\\n]*\\]\\]|\\[[^\\]\\n]*\\])`, '[', 'm'),
  regex('property', `${AT_LINE_START}(?:[\\w.-]+|"[^"\\n]*"|'[^'\\n]*')(?=[ \\t]*=)`, WORD + '.-"\'', 'm'),
  delimited('string', '"""', '"""', '"'),
  delimited('string', "'''", "'''", "'"),
  regex('string', DQ_LINE, '"'),
  regex('string', "'[^'\\n]*'", "'"),
  regex('number', '\\b-?\\d[\\d_]*(?:\\.\\d+)?\\b', WORD + '-'),
  words('constant', 'true false'),
  regex('punctuation', '[[\\]{}=,.]', '[]{}=,.'),
];

const html: Rule[] = [
  delimited('comment', '<!--', '-->', '<'),
  delimited('meta', /<!doctype/i, '>', '<'),
  regex('string', '"[^"\\n]*"', '"'),
  regex('string', "'[^'\\n]*'", "'"),
  regex('tag-bracket', '</|/>|<|>', '</>'),
  regex('tag', '(?<=</?)[A-Za-z][\\w:.-]*', LETTERS),
  regex('property', '[A-Za-z_:@][\\w:.@-]*(?=[ \\t]*=)', LETTERS + ':@'),
  regex('operator', '=', '='),
  regex('punctuation', '[{}()]', '{}()'),
];

function grammar(rules: Rule[], lookaheadCrossesLines = false): Grammar {
  const byCode: Rule[][] = [];
  for (let code = 0; code < 128; code++) {
    const c = String.fromCharCode(code);
    byCode.push(rules.filter((rule) => rule.first === null || rule.first.includes(c)));
  }
  return { rules, byCode, other: rules.filter((rule) => rule.first === null), lookaheadCrossesLines };
}

const GRAMMARS: Partial<Record<Language, Grammar>> = {
  typescript: grammar(javascript),
  javascript: grammar(javascript),
  rust: grammar(rust),
  css: grammar(css, true),
  json: grammar(json),
  python: grammar(python),
  shell: grammar(shell),
  yaml: grammar(yaml),
  toml: grammar(toml),
  html: grammar(html),
};

export function grammarOf(language: Language): Grammar | null {
  return GRAMMARS[language] ?? null;
}

// One step of the scan: the token at `pos`, or kind 0 with length 1 when no rule matches. `all` ignores the
// first-character table (tests compare both).
export function nextToken(grammar: Grammar, text: string, pos: number, seeks: Seeks, all = false): { end: number; kind: number } {
  const code = text.charCodeAt(pos);
  const rules = all ? grammar.rules : code < 128 ? grammar.byCode[code] : grammar.other;
  for (const rule of rules) {
    const end = rule.match(text, pos, seeks);
    if (end > pos) return { end, kind: rule.kind };
  }
  return { end: pos + 1, kind: 0 };
}
