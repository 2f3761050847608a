import { describe, expect, test } from 'vitest';
import { COLOUR_LIMIT, highlightHtml, tokenize } from './highlight';
import { languageOf, type Language } from './languages';

const kinds = (text: string, language: Language) => tokenize(text, language).map((t) => [text.slice(t.start, t.end), t.kind]);

type Row = [string, string, [string, string][]];

// One or more rows per rule of each language, in rule order, with the cases where rules compete.
const ROWS: Record<Language, Row[]> = {
  typescript: [
    ['line comment', 'x // note', [['x', 'identifier'], ['// note', 'comment']]],
    ['block comment over lines', '/* a\n b */y', [['/* a\n b */', 'comment'], ['y', 'identifier']]],
    ['unclosed block comment', '/* a', [['/*', 'operator'], ['a', 'identifier']]],
    ['template with ${} and escape', '`a ${b} \\` c`', [['`a ${b} \\` c`', 'string']]],
    ['template over lines', '`a\nb`', [['`a\nb`', 'string']]],
    ['quotes with escapes', `"a\\"b" 'c\\'d'`, [['"a\\"b"', 'string'], ["'c\\'d'", 'string']]],
    ['string ends with its line', '"ab\ncd"', [['"', 'plain'], ['ab', 'identifier'], ['cd', 'identifier']]],
    ['hex and big numbers', '0xFF_FFn 1_000.5e-3 7n', [['0xFF_FFn', 'number'], ['1_000.5e-3', 'number'], ['7n', 'number']]],
    ['keywords are whole words', 'const constant satisfies', [['const', 'keyword'], ['constant', 'identifier'], ['satisfies', 'keyword']]],
    ['constants', 'true NaN undefined', [['true', 'constant'], ['NaN', 'constant'], ['undefined', 'constant']]],
    ['function before type', 'run (1); Foo()', [['run', 'function'], ['(', 'punctuation'], ['1', 'number'], [')', 'punctuation'], [';', 'punctuation'], ['Foo', 'function'], ['(', 'punctuation'], [')', 'punctuation']]],
    ['type', 'let a: Map', [['let', 'keyword'], ['a', 'identifier'], [':', 'operator'], ['Map', 'type']]],
    ['property after a dot', 'a.b?.c', [['a', 'identifier'], ['.', 'operator'], ['b', 'property'], ['?.', 'operator'], ['c', 'property']]],
    ['identifier with $', '$el_2', [['$el_2', 'identifier']]],
    ['operator runs and punctuation', 'a ===b;[x]', [['a', 'identifier'], ['===', 'operator'], ['b', 'identifier'], [';', 'punctuation'], ['[', 'punctuation'], ['x', 'identifier'], [']', 'punctuation']]],
  ],
  javascript: [['same rules as TypeScript', 'export default f(`x`)', [['export', 'keyword'], ['default', 'keyword'], ['f', 'function'], ['(', 'punctuation'], ['`x`', 'string'], [')', 'punctuation']]]],
  rust: [
    ['comments', '// a\n/* b */', [['// a', 'comment'], ['/* b */', 'comment']]],
    ['string over lines', '"a\\"\nb"', [['"a\\"\nb"', 'string']]],
    ['character literals', "'a' '\\n'", [["'a'", 'string'], ["'\\n'", 'string']]],
    ['labels against character literals', "'outer: loop { break 'outer; } 'x'", [["'outer", 'label'], [':', 'operator'], ['loop', 'keyword'], ['{', 'punctuation'], ['break', 'keyword'], ["'outer", 'label'], [';', 'punctuation'], ['}', 'punctuation'], ["'x'", 'string']]],
    ['lifetimes are labels', "&'a str", [['&', 'operator'], ["'a", 'label'], ['str', 'identifier']]],
    ['attributes', '#[derive(Debug)] #![allow(x)]', [['#[derive(Debug)]', 'meta'], ['#![allow(x)]', 'meta']]],
    ['numbers', '0xff_ff 1_000.5e3f64 7u32', [['0xff_ff', 'number'], ['1_000.5e3f64', 'number'], ['7u32', 'number']]],
    ['keywords', 'pub fn Self', [['pub', 'keyword'], ['fn', 'keyword'], ['Self', 'keyword']]],
    ['function and macro', 'main () vec![1]', [['main', 'function'], ['(', 'punctuation'], [')', 'punctuation'], ['vec!', 'macro'], ['[', 'punctuation'], ['1', 'number'], [']', 'punctuation']]],
    ['not equal is no macro', 'x!=y', [['x', 'identifier'], ['!=', 'operator'], ['y', 'identifier']]],
    ['type, identifier, operators, punctuation', 'a::B -> c.d', [['a', 'identifier'], ['::', 'operator'], ['B', 'type'], ['->', 'operator'], ['c', 'identifier'], ['.', 'punctuation'], ['d', 'identifier']]],
  ],
  css: [
    ['comment and at-rule', '/* c */ @media', [['/* c */', 'comment'], ['@media', 'meta']]],
    ['strings', `"a" 'b'`, [['"a"', 'string'], ["'b'", 'string']]],
    ['hex colour and units', '#fff 10px 1.5em 50vh', [['#fff', 'number'], ['10px', 'number'], ['1.5em', 'number'], ['50vh', 'number']]],
    ['function', 'rgba (0)', [['rgba', 'function'], ['(', 'punctuation'], ['0', 'number'], [')', 'punctuation']]],
    ['selectors', '.btn #main', [['.btn', 'keyword'], ['#main', 'keyword']]],
    ['property, pseudo-class, identifier', 'a:hover { color: red; }', [['a', 'property'], [':hover', 'type'], ['{', 'punctuation'], ['color', 'property'], [':', 'punctuation'], ['red', 'identifier'], [';', 'punctuation'], ['}', 'punctuation']]],
    ['operators', 'ul > li + p', [['ul', 'identifier'], ['>', 'operator'], ['li', 'identifier'], ['+', 'operator'], ['p', 'identifier']]],
  ],
  json: [
    ['property before string', '{"a" : "b"}', [['{', 'punctuation'], ['"a"', 'property'], [':', 'punctuation'], ['"b"', 'string'], ['}', 'punctuation']]],
    ['numbers and constants', '[-1.5e3, true, null]', [['[', 'punctuation'], ['-1.5e3', 'number'], [',', 'punctuation'], ['true', 'constant'], [',', 'punctuation'], ['null', 'constant'], [']', 'punctuation']]],
  ],
  python: [
    ['comment', 'x # y', [['x', 'identifier'], ['# y', 'comment']]],
    ['prefixed triple strings span lines', 'r"""a\nb""" F\'\'\'c\n\'\'\'', [['r"""a\nb"""', 'string'], ["F'''c\n'''", 'string']]],
    ['prefixed strings', `b'x' f"{y}"`, [["b'x'", 'string'], ['f"{y}"', 'string']]],
    ['decorator', '@app.route', [['@app.route', 'meta']]],
    ['numbers', '1_000.5e3 2j', [['1_000.5e3', 'number'], ['2j', 'number']]],
    ['keywords and constants', 'def f(self): return None', [['def', 'keyword'], ['f', 'function'], ['(', 'punctuation'], ['self', 'constant'], [')', 'punctuation'], [':', 'operator'], ['return', 'keyword'], ['None', 'constant']]],
    ['type, identifier, operators', 'x: List = a @ b', [['x', 'identifier'], [':', 'operator'], ['List', 'type'], ['=', 'operator'], ['a', 'identifier'], ['@', 'operator'], ['b', 'identifier']]],
    ['punctuation', '[a];', [['[', 'punctuation'], ['a', 'identifier'], [']', 'punctuation'], [';', 'punctuation']]],
  ],
  shell: [
    ['function at the very start only', 'build() {\nx() {', [['build()', 'function'], ['{', 'punctuation'], ['x', 'identifier'], ['(', 'punctuation'], [')', 'punctuation'], ['{', 'punctuation']]],
    ['comment', 'echo # hi', [['echo', 'keyword'], ['# hi', 'comment']]],
    ['strings', `"a $b\\"" 'c\\'`, [['"a $b\\""', 'string'], ["'c\\'", 'string']]],
    ['variables', '$HOME ${x:-y} $1 $@', [['$HOME', 'constant'], ['${x:-y}', 'constant'], ['$1', 'constant'], ['$@', 'constant']]],
    ['keywords', 'if then fi', [['if', 'keyword'], ['then', 'keyword'], ['fi', 'keyword']]],
    ['options, numbers, identifiers', 'ls -la --all 42', [['ls', 'identifier'], [' -la', 'meta'], [' --all', 'meta'], ['42', 'number']]],
    ['operators and punctuation', 'a && b > c; [x]', [['a', 'identifier'], ['&&', 'operator'], ['b', 'identifier'], ['>', 'operator'], ['c', 'identifier'], [';', 'operator'], ['[', 'punctuation'], ['x', 'identifier'], [']', 'punctuation']]],
  ],
  yaml: [
    ['comment', '# top', [['# top', 'comment']]],
    ['keys at a line start', 'name: x\n  - item.a: 1', [['name', 'property'], [':', 'punctuation'], ['- item.a', 'property'], [':', 'punctuation'], ['1', 'number']]],
    ['strings', `a: "b" 'c'`, [['a', 'property'], [':', 'punctuation'], ['"b"', 'string'], ["'c'", 'string']]],
    ['anchors, aliases, merge', 'a: &base\n<<: *base', [['a', 'property'], [':', 'punctuation'], ['&base', 'meta'], ['<<:', 'meta'], ['*base', 'meta']]],
    ['numbers and constants', 'x: [1.5, true, ~, off]', [['x', 'property'], [':', 'punctuation'], ['[', 'punctuation'], ['1.5', 'number'], [',', 'punctuation'], ['true', 'constant'], [',', 'punctuation'], ['~', 'constant'], [',', 'punctuation'], ['off', 'constant'], [']', 'punctuation']]],
    ['list marker and block scalar', '- |', [['-', 'punctuation'], ['|', 'punctuation']]],
  ],
  toml: [
    ['comment', '# c', [['# c', 'comment']]],
    ['table headers only at a line start', '[a]\n  [[b.c]]\nx = [1]', [['[a]', 'keyword'], ['[[b.c]]', 'keyword'], ['x', 'property'], ['=', 'punctuation'], ['[', 'punctuation'], ['1', 'number'], [']', 'punctuation']]],
    ['triple strings', `s = """a\nb"""\nt = '''c'''`, [['s', 'property'], ['=', 'punctuation'], ['"""a\nb"""', 'string'], ['t', 'property'], ['=', 'punctuation'], ["'''c'''", 'string']]],
    ['strings, numbers, constants', `"k" = 'v' 1_0 [-2] true`, [['"k"', 'property'], ['=', 'punctuation'], ["'v'", 'string'], ['1_0', 'number'], ['[', 'punctuation'], ['-', 'plain'], ['2', 'number'], [']', 'punctuation'], ['true', 'constant']]],
    ['inline table', 'a = {b.c = false}', [['a', 'property'], ['=', 'punctuation'], ['{', 'punctuation'], ['b', 'plain'], ['.', 'punctuation'], ['c', 'plain'], ['=', 'punctuation'], ['false', 'constant'], ['}', 'punctuation']]],
  ],
  html: [
    ['comment and doctype', '<!-- c\n --><!DOCTYPE html>', [['<!-- c\n -->', 'comment'], ['<!DOCTYPE html>', 'meta']]],
    ['tags, attributes, strings', '<a href="x" id=\'y\'>t</a>', [['<', 'tag-bracket'], ['a', 'tag'], ['href', 'property'], ['=', 'operator'], ['"x"', 'string'], ['id', 'property'], ['=', 'operator'], ["'y'", 'string'], ['>', 'tag-bracket'], ['</', 'tag-bracket'], ['a', 'tag'], ['>', 'tag-bracket']]],
    ['self-closing and punctuation', '<br/>{x}', [['<', 'tag-bracket'], ['br', 'tag'], ['/>', 'tag-bracket'], ['{', 'punctuation'], ['}', 'punctuation']]],
  ],
  markdown: [
    ['heading', '## Title `x`', [['## Title `x`', 'md-heading']]],
    ['no heading without a blank', '#tag', []],
    ['list markers and inline rules', '- a `b`\n  2. **c** [d](e)', [['-', 'keyword'], ['`b`', 'string'], ['2.', 'keyword'], ['**c**', 'md-bold'], ['[d](e)', 'md-link']]],
    ['quote and fence lines', '> q\n```ts\n~~~', [['> q', 'comment'], ['```ts', 'string'], ['~~~', 'string']]],
  ],
  text: [['plain text is not coloured', 'const x = 1', []]],
};

describe('colouring rules', () => {
  for (const [language, rows] of Object.entries(ROWS) as [Language, Row[]][]) {
    test.each(rows)(`${language}: %s`, (_name, text, expected) => {
      expect(kinds(text, language)).toEqual(expected.filter(([, kind]) => kind !== 'plain'));
    });
  }
});

test('the first-character table picks the same tokens as trying every rule', () => {
  const samples: [Language, string][] = [
    ['typescript', 'export async function f<T>(a: T[]): Promise<void> { return `x${a}` + "\\"" /* c */ ?? 0x1fn; }\n'],
    ['rust', "#[cfg(test)]\nfn f<'a>(x: &'a str) -> Vec<u8> { let c = '\\''; vec![1u8; 2] }\n"],
    ['css', '@media (min-width: 10px) { .a > #b:hover::after { color: #abcdef; margin: -1.5em calc(1px + 2%); } }\n'],
    ['shell', 'f() { echo "$1" \'x\' ${y} --opt -v 2>&1 | grep -q x; } # c\n\u00a0-z'],
    ['python', '@dec\nclass A(B):\n    def f(self, *a): return rb"x" + """y""" # c\n'],
    ['yaml', 'a: &x\n  - b: "c" # d\n<<: *x\nn: ~\n'],
    ['toml', '[a]\nb = """c"""\n"d" = [1, 2.5, true] # e\n'],
    ['html', '<!doctype html><a href="x" @click=\'y\'>é<!-- c --></a>\n'],
  ];
  for (const [language, text] of samples) expect(tokenize(text, language, true)).toEqual(tokenize(text, language));
});

test('HTML of the coloured text: escaped, with "tok tok-<kind>" spans', () => {
  expect(highlightHtml('a<"b"', 'typescript')).toBe(
    '<span class="tok tok-identifier">a</span><span class="tok tok-operator">&lt;</span><span class="tok tok-string">&quot;b&quot;</span>',
  );
});

test('the language of a file decides its colours: Dockerfile as shell, "notes" as plain text', () => {
  expect(kinds('FROM x # base', languageOf('Dockerfile'))).toEqual([['FROM', 'identifier'], ['x', 'identifier'], ['# base', 'comment']]);
  expect(kinds('const x = 1 # y', languageOf('notes'))).toEqual([]);
});

test('texts over the limit are not coloured', () => {
  const text = 'x'.repeat(COLOUR_LIMIT) + ' // c';
  expect(kinds(text, 'typescript')).toEqual([]);
  expect(kinds('x'.repeat(COLOUR_LIMIT - 4) + '//c', 'typescript').map(([, kind]) => kind)).toEqual(['identifier', 'comment']);
});
