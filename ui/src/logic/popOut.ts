// Pop-out windows: a panel moved into a window of its own, running this page with a `pane` query. The main
// window tells them its theme and active workspace; these are the addresses and the payloads.

export type PopOutKind = 'browser' | 'preview' | 'git' | 'memory';
export const POP_OUT_KINDS: readonly PopOutKind[] = ['browser', 'preview', 'git', 'memory'];

export interface ContextTerminal {
  id: string;
  title: string;
  kind: string;
}

// What a pop-out knows of the main window's active workspace; all empty with none.
export interface ActiveContext {
  workspaceId: string;
  cwd: string;
  name: string;
  slug: string;
  terminals: ContextTerminal[];
}

export const EMPTY_CONTEXT: ActiveContext = { workspaceId: '', cwd: '', name: '', slug: '', terminals: [] };

export function popOutLabel(kind: PopOutKind): string {
  return `popout-${kind}`;
}

export function isPopOutKind(value: string): value is PopOutKind {
  return (POP_OUT_KINDS as readonly string[]).includes(value);
}

// "index.html?pane=git&ws=…&cwd=…&name=…&slug=…&theme=…": the context's keys only when set (and only when a
// context is given), the theme always.
export function popOutUrl(kind: PopOutKind, context: ActiveContext | null, theme: string): string {
  const pairs: [string, string][] = [['pane', kind]];
  if (context) {
    if (context.workspaceId) pairs.push(['ws', context.workspaceId]);
    if (context.cwd) pairs.push(['cwd', context.cwd]);
    if (context.name) pairs.push(['name', context.name]);
    if (context.slug) pairs.push(['slug', context.slug]);
  }
  pairs.push(['theme', theme]);
  return `index.html?${pairs.map(([key, value]) => `${key}=${encodeURIComponent(value)}`).join('&')}`;
}

// The browser's pop-out is told only the theme: it shows no workspace.
export function popOutContext(kind: PopOutKind, context: ActiveContext): ActiveContext | null {
  return kind === 'browser' ? null : context;
}

export interface PopOutQuery {
  kind: PopOutKind;
  context: ActiveContext;
  theme: string;
}

// The pop-out's side of the address. `query` is the search part ("?pane=…"); `slugOf` makes a slug from a
// name when none came; `storedTheme` is the theme the user chose last.
export function readPopOutQuery(query: string, slugOf: (name: string) => string, storedTheme?: string): PopOutQuery {
  const values = new Map<string, string>();
  for (const part of query.replace(/^\?/, '').split('&')) {
    if (!part) continue;
    const eq = part.indexOf('=');
    const key = decodeSafely(eq < 0 ? part : part.slice(0, eq));
    if (!values.has(key)) values.set(key, decodeSafely(eq < 0 ? '' : part.slice(eq + 1)));
  }
  const pane = values.get('pane') ?? '';
  const name = values.get('name') ?? '';
  return {
    kind: isPopOutKind(pane) ? pane : 'browser',
    context: {
      workspaceId: values.get('ws') ?? '',
      cwd: values.get('cwd') ?? '',
      name,
      slug: values.get('slug') || (name ? slugOf(name) : ''),
      terminals: [],
    },
    theme: values.get('theme') || storedTheme || 'midnight',
  };
}

function decodeSafely(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

interface WorkspaceLike {
  id: string;
  name: string;
  cwd: string;
  terminals: readonly { id: string; title: string; kind: string }[];
}

// The payload of "korvel:active-context" for the active workspace (or the empty one).
export function activeContextOf(
  workspaces: readonly WorkspaceLike[],
  activeId: string | null,
  slugOf: (name: string) => string,
): ActiveContext {
  const active = workspaces.find((workspace) => workspace.id === activeId);
  if (!active) return EMPTY_CONTEXT;
  return {
    workspaceId: active.id,
    cwd: active.cwd,
    name: active.name,
    slug: slugOf(active.name),
    terminals: active.terminals.map(({ id, title, kind }) => ({ id, title, kind })),
  };
}

export function sameContext(a: ActiveContext, b: ActiveContext): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
