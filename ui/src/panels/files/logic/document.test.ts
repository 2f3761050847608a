import { describe, expect, test } from 'vitest';
import { HighlightDocument, diff } from './document';
import { COLOUR_LIMIT, tokenize } from './highlight';
import type { Language } from './languages';
import { KINDS } from './rules';

// What a scan of the whole text gives, cut into lines as the document keeps it.
function expectedLines(text: string, language: Language): number[][] {
  const starts = [0];
  for (let i = 0; i < text.length; i++) if (text[i] === '\n') starts.push(i + 1);
  const lines: number[][] = starts.map(() => []);
  let line = 0;
  for (const token of tokenize(text, language)) {
    while (line + 1 < starts.length && starts[line + 1] <= token.start) line++;
    for (let l = line; l < starts.length && starts[l] < token.end; l++) {
      const end = l + 1 < starts.length ? starts[l + 1] - 1 : text.length;
      const from = Math.max(token.start, starts[l]);
      const to = Math.min(token.end, end);
      if (to > from) lines[l].push(from - starts[l], to - starts[l], KINDS.indexOf(token.kind));
    }
  }
  return lines;
}

function linesOf(doc: HighlightDocument, only?: number[]): Map<number, number[]> {
  const out = new Map<number, number[]>();
  for (const i of only ?? [...Array(doc.lineCount).keys()]) out.set(i, [...doc.lineTokens(i)]);
  return out;
}

function check(doc: HighlightDocument, only?: number[]) {
  const expected = expectedLines(doc.text, doc.language);
  expect(doc.lineCount).toBe(expected.length);
  for (const [i, tokens] of linesOf(doc, only)) expect(tokens, `line ${i} of ${JSON.stringify(doc.text)}`).toEqual(expected[i]);
}

// A small deterministic generator, so that a failing sequence can be replayed.
function random(seed: number) {
  let s = seed >>> 0;
  return (n: number) => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s % n;
  };
}

const SAMPLES: [Language, string, string[]][] = [
  [
    'typescript',
    'import { a } from "b";\n/* note */\nconst t = `x ${y}\nz`;\nfunction f(n: number) {\n  return n.value // c\n}\n',
    ['/*', '*/', '`', '"', "'", '\n', '${', '}', '\\', '//', 'x', ' ', '.', '(', 'A'],
  ],
  ['rust', "#[derive(Debug)]\nfn main() {\n  let s = \"a\nb\";\n  'l: loop { break 'l; }\n}\n", ['/*', '*/', '"', "'", '#[', ']', '\n', '\\', 'x', '!']],
  ['css', '.a {\n  color: red;\n}\n/* c */\n@media x {\n  b:hover { margin: 1px }\n}\n', ['/*', '*/', '\n', '\n\n', '(', ':', 'x', ' ', '"']],
  ['python', 'def f():\n    """doc\n    more"""\n    return r\'\'\'x\'\'\'  # c\n', ['"""', "'''", '"', '\n', '#', 'r', 'x', '\\']],
  ['shell', 'f() {\n  echo "a\n  b" \'c\'\n}\nls -la $HOME # x\n', ['"', "'", '\n', '\\', '#', '-', ' ', 'x', '$']],
  ['toml', '[a]\nb = """x\ny"""\nc = 1\n  [d]\n', ['"""', "'''", '[', ']', '\n', '=', ' ', '#']],
  ['html', '<!doctype html>\n<!-- a\nb -->\n<a href="x">t</a>\n', ['<!--', '-->', '<', '>', '"', '\n', '=', 'x']],
  ['yaml', 'a: 1\n- b: "c"\n<<: *x\n', ['\n', ':', '-', '"', '#', ' ', 'x']],
  ['markdown', '# T\n- a `b`\n> q\n```\ntext **b**\n', ['\n', '#', ' ', '`', '**', '-', '> ', '[a](b)']],
];

describe('the document keeps the colours of a full scan through edits', () => {
  test.each(SAMPLES)('%s', (language, sample, pieces) => {
    const next = random(language.length * 7919);
    const doc = new HighlightDocument(sample.repeat(3), language);
    check(doc);
    for (let step = 0; step < 300; step++) {
      let text = doc.text;
      const at = next(text.length + 1);
      if (next(3) === 0 && text.length > 0) {
        const end = Math.min(text.length, at + 1 + next(6));
        text = text.slice(0, at) + text.slice(end);
      } else {
        text = text.slice(0, at) + pieces[next(pieces.length)] + text.slice(at);
      }
      doc.update(text, next(doc.lineCount + 1));
      // Mostly look at a few lines, as a screen would; now and then at every line.
      if (step % 10 === 0) check(doc);
      else check(doc, [next(doc.lineCount), next(doc.lineCount)].sort((x, y) => x - y));
    }
    check(doc);
  });
});

test('closing a comment far below reaches back to where it opened', () => {
  const body = Array.from({ length: 500 }, (_, i) => `let v${i} = ${i};`).join('\n');
  const doc = new HighlightDocument(`/* open\n${body}\n`, 'typescript');
  doc.lineTokens(3);
  expect(doc.lineHtml(3)).toContain('tok-keyword');
  doc.update(doc.text + '*/\n', 5);
  expect(doc.lineHtml(3)).toBe('<span class="tok tok-comment">let v2 = 2;</span>');
  check(doc);
});

test('an edit scans only up to the first line that comes out as before', () => {
  const body = Array.from({ length: 2000 }, (_, i) => `const v${i} = "${i}";`).join('\n');
  const doc = new HighlightDocument(body, 'typescript');
  while (doc.work(50));
  const start = performance.now();
  doc.update(body.replace('const v1000 ', 'const v1000x '), 1010);
  expect(performance.now() - start).toBeLessThan(20);
  expect(doc.complete).toBe(true);
  check(doc);
});

test('crossing the colouring limit switches colouring off and on again', () => {
  const base = '// c\n' + 'x'.repeat(COLOUR_LIMIT - 6);
  const doc = new HighlightDocument(base, 'typescript');
  expect(doc.colored).toBe(true);
  doc.update(base + 'yy');
  expect(doc.colored).toBe(false);
  expect(doc.lineTokens(0)).toEqual([]);
  doc.update(base);
  expect(doc.lineTokens(0)).toEqual([0, 4, KINDS.indexOf('comment')]);
});

test('diff finds the smallest replacement', () => {
  expect(diff('abcdef', 'abXYef')).toEqual({ start: 2, removed: 2, inserted: 2 });
  expect(diff('aaa', 'aaaa')).toEqual({ start: 3, removed: 0, inserted: 1 });
  expect(diff('abc', '')).toEqual({ start: 0, removed: 3, inserted: 0 });
});
