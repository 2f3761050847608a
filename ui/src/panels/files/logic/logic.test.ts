import { describe, expect, test } from 'vitest';
import { sizeText } from './format';
import { fileIconOf, labelFontSize } from './icons';
import { LANGUAGE_LABELS, languageOf } from './languages';
import { currentAfterClose } from './tabs';
import { parentOf, visibleRows, type Entry, type TreeState } from './tree';

test.each([
  ['Dockerfile', 'shell'],
  ['src/Makefile', 'shell'],
  ['.gitignore', 'shell'],
  ['.env', 'shell'],
  ['Cargo.toml', 'toml'],
  ['Cargo.lock', 'toml'],
  ['a/b.TSX', 'typescript'],
  ['x.cts', 'typescript'],
  ['x.mjs', 'javascript'],
  ['lib.rs', 'rust'],
  ['a.less', 'css'],
  ['tsconfig.jsonc', 'json'],
  ['README.mdx', 'markdown'],
  ['icon.svg', 'html'],
  ['App.vue', 'html'],
  ['tool.pyw', 'python'],
  ['run.ps1', 'shell'],
  ['ci.yml', 'yaml'],
  ['pyproject.toml', 'toml'],
  ['notes', 'text'],
  ['a.lock', 'text'],
  ['archive.tar.gz', 'text'],
  ['constructor', 'text'],
] as const)('language of %s is %s', (path, language) => {
  expect(languageOf(path)).toBe(language);
});

test('language names', () => {
  expect(Object.values(LANGUAGE_LABELS)).toEqual(['TypeScript', 'JavaScript', 'Rust', 'CSS', 'JSON', 'Markdown', 'HTML', 'Python', 'Shell', 'YAML', 'TOML', 'Plain Text']);
});

test.each([
  ['package.json', '#8bc34a', '{}'],
  ['Package-Lock.json', '#787878', '{}'],
  ['tsconfig.json', '#3178c6', '{}'],
  ['Cargo.toml', '#ef7c2f', 'TOML'],
  ['Cargo.lock', '#787878', null],
  ['Dockerfile', '#2496ed', 'DK'],
  ['Makefile', '#6d8086', 'MK'],
  ['.gitignore', '#f14e32', 'GIT'],
  ['.env', '#d7c350', 'ENV'],
  ['README.md', '#6da3ff', 'MD'],
  ['LICENSE', '#d4b106', null],
  ['a.mts', '#3178c6', 'TS'],
  ['a.tsx', '#3178c6', 'TSX'],
  ['a.cjs', '#f1dd35', 'JS'],
  ['a.jsx', '#f1dd35', 'JSX'],
  ['a.rs', '#ef7c2f', 'RS'],
  ['a.css', '#42a5f5', 'CSS'],
  ['a.scss', '#cd6799', 'SC'],
  ['a.less', '#2a4d80', 'LE'],
  ['a.htm', '#e44d26', '<>'],
  ['a.xml', '#e8a33d', 'XML'],
  ['a.svg', '#ffb13b', 'SVG'],
  ['a.vue', '#41b883', 'VUE'],
  ['a.jsonc', '#f5c451', '{}'],
  ['a.markdown', '#6da3ff', 'MD'],
  ['a.mdx', '#6da3ff', 'MDX'],
  ['a.py', '#4b8bbe', 'PY'],
  ['a.zsh', '#89e051', 'SH'],
  ['a.ps1', '#5391fe', 'PS'],
  ['a.yaml', '#cb4b4b', 'YML'],
  ['a.toml', '#9c4221', 'TOML'],
  ['yarn.lock', '#787878', null],
  ['prod.env', '#d7c350', null],
  ['web.gitignore', '#f14e32', null],
  ['a.JPEG', '#26c0a6', 'IMG'],
  ['notes', '#8a93a3', null],
  ['a.fish', '#8a93a3', null],
] as const)('icon of %s', (name, color, label) => {
  expect(fileIconOf(name)).toEqual({ color, label });
});

test('label sizes follow the label length', () => {
  expect([labelFontSize('TOML'), labelFontSize('TSX'), labelFontSize('TS'), labelFontSize('{}')]).toEqual([5.4, 6.4, 7.6, 7.6]);
});

test.each([
  [0, '0 B'],
  [null, '0 B'],
  [undefined, '0 B'],
  [1, '1 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1536, '1.5 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [2097152, '2.0 MB'],
] as const)('size %s reads %s', (bytes, text) => {
  expect(sizeText(bytes)).toBe(text);
});

describe('closing a tab', () => {
  test.each([
    ['the only tab', 0, 0, 1, -1],
    ['the second of three while current', 1, 1, 3, 1],
    ['the current last tab', 2, 2, 3, 1],
    ['a tab before the current one', 2, 0, 3, 1],
    ['a tab after the current one', 0, 2, 3, 0],
    ['the current first tab', 0, 0, 2, 0],
  ])('%s', (_name, current, closed, count, expected) => {
    expect(currentAfterClose(current, closed, count)).toBe(expected);
  });
});

describe('tree rows', () => {
  const file = (relativePath: string, size = 1): Entry => ({ name: relativePath.split('/').pop()!, relativePath, isDir: false, size });
  const dir = (relativePath: string): Entry => ({ name: relativePath.split('/').pop()!, relativePath, isDir: true, size: null });
  const tree: TreeState = {
    entries: new Map([
      ['', [dir('docs'), dir('src'), dir('vendor'), file('README.md')]],
      ['src', [dir('src/app'), file('src/main.ts')]],
      ['src/app', [file('src/app/deep.ts')]],
      ['docs', [file('docs/guide.md')]],
    ]),
    expanded: new Set(['', 'src', 'src/app']),
    loading: new Set(['vendor']),
  };
  const shown = (filter: string) => visibleRows(tree, filter).map((row) => `${'  '.repeat(row.depth)}${row.entry.name}${row.loading ? '...' : ''}`);

  test('folders first as listed, expanded ones with their children', () => {
    expect(shown('')).toEqual(['docs', 'src', '  app', '    deep.ts', '  main.ts', 'vendor...', 'README.md']);
  });

  test('a match deep inside keeps every folder on the way; loaded folders without a match go', () => {
    expect(shown('DEEP')).toEqual(['src', '  app', '    deep.ts', 'vendor...']);
  });

  test('the relative path matches too', () => {
    expect(shown('src/main')).toEqual(['src', '  main.ts', 'vendor...']);
    expect(shown('docs')).toEqual(['docs', 'vendor...']);
  });

  test('parent folders', () => {
    expect([parentOf('src/app/x.ts'), parentOf('x.ts')]).toEqual(['src/app', '']);
  });
});
