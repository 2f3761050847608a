import { describe, expect, it } from 'vitest';
import {
  buildOpenRequest,
  canIncrement,
  capNotice,
  createWorkspace,
  emptyCounts,
  expandHome,
  fill,
  homeFromDesktop,
  oneEach,
  refusedByCap,
  setCount,
  tabCompletion,
  toggleCount,
  trimToPaneCount,
  validate,
  workspaceName,
  type Counts,
  type OpenRequest,
} from './logic';

function counts(values: Partial<Counts>): Counts {
  return { ...emptyCounts(), ...values };
}

describe('agent counts', () => {
  it('caps a grid at the pane count and leaves a canvas uncapped', () => {
    let grid = emptyCounts();
    for (const kind of ['claude', 'codex', 'gemini', 'agy'] as const) grid = toggleCount(grid, kind, 'tabs', 3);
    expect(grid).toEqual(counts({ claude: 1, codex: 1, gemini: 1 }));
    expect(canIncrement(grid, 'tabs', 3)).toBe(false);
    expect(setCount(counts({ claude: 1 }), 'claude', 9, 'tabs', 3).claude).toBe(3);
    expect(setCount(counts({ claude: 2, codex: 2 }), 'codex', 9, 'tabs', 3).codex).toBe(1);
    expect(setCount(counts({ claude: 5 }), 'shell', 7, 'canvas', 1).shell).toBe(7);
    expect(canIncrement(counts({ claude: 20 }), 'canvas', 1)).toBe(true);
  });

  it.each([
    [7, counts({ claude: 2, codex: 2, gemini: 1, agy: 1, shell: 1 })],
    [1, counts({ claude: 1 })],
    [12, counts({ claude: 3, codex: 3, gemini: 2, agy: 2, shell: 2 })],
  ])('Fill deals %i panes round-robin without Custom', (panes, expected) => {
    expect(fill(panes)).toEqual(expected);
  });

  it.each([
    [3, counts({ claude: 1, codex: 1, gemini: 1 })],
    [5, counts({ claude: 1, codex: 1, gemini: 1, agy: 1, custom: 1 })],
    [12, counts({ claude: 1, codex: 1, gemini: 1, agy: 1, custom: 1, shell: 1 })],
  ])('1 each with %i panes', (panes, expected) => {
    expect(oneEach(panes)).toEqual(expected);
  });

  it('trims to a smaller pane count in tile order', () => {
    expect(trimToPaneCount(counts({ claude: 2, codex: 2, shell: 3 }), 3)).toEqual(counts({ claude: 2, codex: 1 }));
  });

  it.each([
    [emptyCounts(), '', 'Assign at least one agent.'],
    [counts({ custom: 1 }), '   ', 'Enter a custom agent command.'],
    [counts({ custom: 1 }), 'opencode', null],
    [counts({ shell: 1 }), '', null],
  ])('validates %o with command %j', (value, command, expected) => {
    expect(validate(value, command)).toBe(expected);
  });

  it.each([
    ['', 'C:\\Users\\me\\Desktop\\app\\', 'app'],
    ['', '/home/me/Desktop/app//', 'app'],
    ['  Mine  ', '/x/app', 'Mine'],
    ['', '/', 'Workspace'],
  ])('names the workspace from %j and %j', (display, folder, expected) => {
    expect(workspaceName(display, folder)).toBe(expected);
  });
});

describe('creating a workspace', () => {
  const form = {
    counts: counts({ claude: 2, custom: 1, shell: 1 }),
    customCommand: '  opencode ',
    layout: 'tabs' as const,
    skipPermissions: true,
    codexYolo: true,
  };

  it('builds the open request in tile order', () => {
    expect(buildOpenRequest(form, '/p', 'p')).toEqual({
      cwd: '/p',
      name: 'p',
      terminalCount: 4,
      agentKind: 'claude',
      customAgentCommand: '  opencode ',
      agentAllocations: [
        { agentKind: 'claude', count: 2 },
        { agentKind: 'custom', count: 1, customAgentCommand: 'opencode' },
        { agentKind: 'shell', count: 1 },
      ],
      layout: 'tabs',
      skipPermissions: true,
      codexYolo: true,
    });
    expect(buildOpenRequest({ ...form, counts: emptyCounts() }, '/p', 'p').agentKind).toBe('codex');
  });

  it('creates staggered panes with permission flags', () => {
    const workspace = createWorkspace(buildOpenRequest(form, '/p', 'p'), 1000);
    expect(workspace.id).toMatch(/^ws-/);
    expect(workspace.activeTerminalId).toBe(workspace.terminals[0].id);
    expect(workspace.terminals.map((t) => [t.kind, t.title, t.startupCommand, t.startupDelayMs, t.cwd])).toEqual([
      ['claude', 'Claude Code', 'claude --dangerously-skip-permissions', 0, '/p'],
      ['claude', 'Claude Code', 'claude --dangerously-skip-permissions', 450, '/p'],
      ['custom', 'Custom: opencode', 'opencode', 900, '/p'],
      ['shell', 'Shell', undefined, 1350, '/p'],
    ]);
    expect(new Set(workspace.terminals.map((t) => t.id)).size).toBe(4);
    expect(workspace.viewport).toBeUndefined();
  });

  it('keeps 12 in a grid, all on a canvas with card positions, and falls back to the default kind', () => {
    const many: OpenRequest = { ...buildOpenRequest({ ...form, counts: counts({ shell: 15 }) }, '/p', ''), layout: 'tabs' };
    const grid = createWorkspace(many);
    expect(grid.terminals).toHaveLength(12);
    expect(grid.name).toBe('Workspace');
    const canvas = createWorkspace({ ...many, layout: 'canvas' });
    expect(canvas.terminals).toHaveLength(15);
    expect(canvas.viewport).toBeUndefined();
    expect(canvas.terminals.slice(2, 5).map((t) => t.card)).toEqual([
      { x: 840, y: -170, w: 480, h: 340 },
      { x: -240, y: 230, w: 480, h: 340 },
      { x: 300, y: 230, w: 480, h: 340 },
    ]);
    const fallback = createWorkspace({ ...many, agentKind: 'unknown', agentAllocations: [{ agentKind: 'nope', count: 2 }] });
    expect(fallback.terminals.map((t) => t.kind)).toEqual(['claude', 'claude']);
    const none = createWorkspace({ ...many, agentKind: 'gemini', agentAllocations: [], terminalCount: 0 });
    expect(none.terminals.map((t) => t.kind)).toEqual(['gemini']);
  });
});

describe('the folder field', () => {
  it.each([
    ['~', '/home/ana'],
    ['~/', '/home/ana'],
    ['~/code/app', '/home/ana/code/app'],
    ['  ~/code  ', '/home/ana/code'],
    ['cd ~/code', '/home/ana/code'],
    ['~\\code', '/home/ana/code'],
    ['~ana/code', '~ana/code'],
    ['"~/code"', '"~/code"'],
    ['code/~', 'code/~'],
    ['proj', 'proj'],
    ['/srv/~/x', '/srv/~/x'],
  ])('expands %j to %j', (typed, expected) => {
    expect(expandHome(typed, '/home/ana')).toBe(expected);
  });

  it('leaves ~ alone when the home folder is unknown, and finds it as the Desktop\'s parent', () => {
    expect(expandHome('~/code', null)).toBe('~/code');
    expect(homeFromDesktop('/home/ana/Desktop')).toBe('/home/ana');
    expect(homeFromDesktop('/home/ana/Desktop/')).toBe('/home/ana');
    expect(homeFromDesktop('/Desktop')).toBe('/');
    expect(homeFromDesktop('Desktop')).toBeNull();
  });

  it.each([
    ['proj', ['my proj', 'proj', 'project-x'], 'proj', 'an exact name wins over the first'],
    ['Proj', ['my proj', 'proj'], 'proj', 'an exact name in other case takes its spelling'],
    ['pro', ['my proj', 'project-x'], 'project-x', 'then a name that starts with the text'],
    ['oj', ['my proj', 'project-x'], 'my proj', 'then the first'],
    ['', ['a', 'b'], 'a', 'an empty field takes the first'],
    ['proj', ['my proj', 'proj'], 'proj', 'typed as listed'],
    ['x', [], null, 'nothing to fill'],
  ] as [string, string[], string | null, string][])('Tab after %j in %j fills %j (%s)', (typed, list, expected) => {
    const result = tabCompletion(typed, list);
    expect(result).toBe(typed === expected ? null : expected);
  });

  it('says why a tile was refused by the pane count', () => {
    const before = counts({ claude: 1 });
    const after = toggleCount(before, 'codex', 'tabs', 1);
    expect(refusedByCap(before, after, 'codex', 1)).toBe(true);
    expect(refusedByCap(before, toggleCount(before, 'codex', 'tabs', 2), 'codex', 1)).toBe(false);
    expect(refusedByCap(before, toggleCount(before, 'claude', 'tabs', 1), 'claude', 0)).toBe(false);
    expect(capNotice(1)).toBe('The pane count is 1: raise it to add another agent.');
    expect(capNotice(3)).toBe('All 3 panes are assigned: raise the pane count to add another agent.');
  });
});
