// The panel contract, as the import graph shows it: panels never import each other, and the rest of the page
// reaches a panel only through the registry (registry.ts, and hooks.ts and views.ts for the frame), so that a
// panel can be added or removed without touching the frame, the store or the panes.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), '..');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// Static imports and re-exports (type-only ones too: they bind the files together as much), side-effect
// imports and dynamic ones.
const SPECIFIERS = [
  /^\s*(?:import|export)\s[^'";]*?\sfrom\s*['"]([^'"]+)['"]/gm,
  /^\s*import\s*['"]([^'"]+)['"]/gm,
  /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
];

function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith('.')) return null;
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return relative(SRC, candidate);
  }
  return relative(SRC, base);
}

interface Edge {
  from: string;
  to: string;
}

const EDGES: Edge[] = sources(SRC).flatMap((file) => {
  const text = readFileSync(file, 'utf8');
  const from = relative(SRC, file);
  return SPECIFIERS.flatMap((pattern) =>
    [...text.matchAll(pattern)].flatMap((match) => {
      const to = resolveImport(file, match[1]);
      return to ? [{ from, to }] : [];
    }),
  );
});

// "panels/git/GitPanel.tsx" -> "git"; null for the shared files at the top of panels/.
function panelOf(path: string): string | null {
  const parts = path.split('/');
  return parts[0] === 'panels' && parts.length > 2 ? parts[1] : null;
}

const show = (edges: Edge[]) => edges.map(({ from, to }) => `${from} -> ${to}`);

describe('panel imports', () => {
  it('sees the imports that hold the contract together', () => {
    // A scanner that found nothing would let every rule below pass.
    expect(show(EDGES)).toEqual(
      expect.arrayContaining([
        'frame/panelView.tsx -> panels/views.ts',
        'panels/views.ts -> panels/git/index.tsx',
        'panels/hooks.ts -> panels/voice/hooks.ts',
        'state/slices/panels.ts -> panels/registry.ts',
        'panels/tasks/TasksPanel.tsx -> panels/tasks/tasks.css',
      ]),
    );
  });

  it('panels never import each other', () => {
    const crossing = EDGES.filter(({ from, to }) => {
      const a = panelOf(from);
      const b = panelOf(to);
      return a !== null && b !== null && a !== b;
    });
    expect(show(crossing)).toEqual([]);
  });

  it.each([
    ['frame/', ['panels/registry.ts', 'panels/hooks.ts']],
    ['panes/', ['panels/registry.ts', 'panels/hooks.ts']],
    ['App.tsx', ['panels/registry.ts', 'panels/hooks.ts']],
    // The hooks start panels that use the store: the store reads the data only.
    ['state/', ['panels/registry.ts']],
    ['panels/registry.ts', []],
  ])('%s reaches panels only through %j', (prefix, allowed) => {
    const outside = EDGES.filter(
      ({ from, to }) => from.startsWith(prefix) && to.startsWith('panels/') && !allowed.includes(to) && to !== from,
    );
    // The views are loaded by the panel host alone.
    const stray = outside.filter(({ from, to }) => !(from === 'frame/panelView.tsx' && to === 'panels/views.ts'));
    expect(show(stray)).toEqual([]);
  });
});
