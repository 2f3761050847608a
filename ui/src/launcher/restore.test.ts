import { describe, expect, it } from 'vitest';
import { parseStoredState, type StoredState } from '../state/persist';
import { normaliseStoredState, paneSummary, restoreSentence } from './restore';

const NOW = 1_700_000_000_000;

function stored(record: Record<string, unknown>): StoredState {
  return parseStoredState(JSON.stringify({ version: 1, ...record }))!;
}

function terminals(count: number, kind = 'shell') {
  return Array.from({ length: count }, (_, i) => ({ id: `old-${i}`, title: `T${i}`, kind, cwd: '/p', exited: true, exitCode: 1 }));
}

describe('restoring a stored session', () => {
  it.each([
    ['tabs', 12],
    ['canvas', 15],
  ])('keeps %s panes up to the layout limit (%i of 15) with new ids and staggered starts', (layout, expected) => {
    const state = normaliseStoredState(
      stored({ workspaces: [{ id: 'ws-1', name: 'p', cwd: '/p', layout, activeTerminalId: 'old-4', terminals: terminals(15) }] }),
      NOW,
    );
    const [workspace] = state.workspaces;
    expect(workspace.terminals).toHaveLength(expected);
    expect(workspace.terminals.some((t) => t.id.startsWith('old-'))).toBe(false);
    expect(new Set(workspace.terminals.map((t) => t.id)).size).toBe(expected);
    expect(workspace.activeTerminalId).toBe(workspace.terminals[4].id);
    expect(workspace.terminals[2]).toMatchObject({ startupDelayMs: 900, createdAt: NOW + 2, exited: false, exitCode: null });
    if (layout === 'canvas') {
      expect(workspace.terminals[4].card).toEqual({ x: 300, y: 230, w: 480, h: 340 });
    } else {
      expect(workspace.terminals[4].card).toBeUndefined();
    }
  });

  it('rebuilds each pane from what is stored, falling back per field', () => {
    const state = normaliseStoredState(
      stored({
        workspaces: [
          {
            id: 'ws-1',
            name: 'p',
            cwd: '/p',
            layout: 'tabs',
            activeTerminalId: 'gone',
            terminals: [
              { id: 'a', title: '  Mine  ', kind: 'codex', savedBuffer: 'screen', startupCommand: 'codex --yolo', queuedInput: 'x' },
              { id: 'b', title: ' ', kind: 'mystery', cwd: '/elsewhere', card: { x: 1, y: 2, w: 3, h: 4 } },
              { id: 'c', kind: 'custom', command: '/bin/zsh', args: ['-l'], startupInput: 'hello' },
            ],
          },
          { id: 'ws-2', name: '', cwd: '/q', terminals: [] },
        ],
        activeWorkspaceId: 'ws-missing',
      }),
      NOW,
    );
    const [first, second] = state.workspaces;
    expect(first.terminals[0]).toMatchObject({ title: 'Mine', kind: 'codex', savedBuffer: 'screen', startupCommand: 'codex --yolo', cwd: '/p' });
    expect(first.terminals[0].queuedInput).toBeUndefined();
    expect(first.terminals[1]).toMatchObject({ title: 'Claude Code', kind: 'claude', startupCommand: 'claude', cwd: '/elsewhere', card: { x: 1, y: 2, w: 3, h: 4 } });
    expect(first.terminals[2]).toMatchObject({ title: 'Custom', kind: 'custom', command: '/bin/zsh', args: ['-l'] });
    expect(first.terminals[2].startupCommand).toBeUndefined();
    expect(first.terminals[2].startupInput).toBeUndefined();
    expect(first.activeTerminalId).toBe(first.terminals[0].id);
    // An empty workspace gets one default pane; the vanished active workspace gives way to the first.
    expect(second.name).toBe('Workspace');
    expect(second.terminals.map((t) => [t.kind, t.startupCommand, t.cwd])).toEqual([['claude', 'claude', '/q']]);
    expect(state.activeWorkspaceId).toBe('ws-1');
    expect(state.onboardingComplete).toBe(true);
  });

  it('normalises tasks, browser cards, skills, voice history and settings', () => {
    const state = normaliseStoredState(
      stored({
        soundNotificationsEnabled: undefined,
        themeName: 'paper',
        browserOpen: true,
        activeWorkspaceId: 'ws-c',
        kvVoiceHotkey: { code: 'KeyM' },
        workspaces: [
          {
            id: 'ws-c',
            name: 'c',
            cwd: '/c',
            layout: 'canvas',
            viewport: { panX: 10, panY: -5, zoom: 0.5 },
            terminals: [{ id: 'old-t', kind: 'gemini' }],
            tasks: [
              { id: 't1', prompt: '  fix it ', agentKind: 'codex', status: 'running', createdAt: 5, terminalId: 'old-t' },
              { prompt: '   ', agentKind: 'weird', status: 'queued', terminalId: 'elsewhere' },
            ],
            browserCards: [
              { id: 'b1', card: { x: 0, y: 0, w: 400, h: 300 }, url: 'http://localhost:3000', createdAt: 7 },
              { id: 'b2', url: 'http://x' },
              { id: 'b3', card: { x: 0, y: 0, w: 1, h: 1 }, url: 42 },
            ],
          },
        ],
        skills: [
          { id: 's1', name: 'ok', instructions: 'do', description: 'd', createdAt: 1, updatedAt: 2 },
          { id: 's2', name: 'no instructions', instructions: '  ' },
        ],
        voiceHistory: [
          ...Array.from({ length: 70 }, (_, i) => ({ id: `v${i}`, text: 't', terminalTitle: 'Shell', workspaceName: 'c' })),
        ],
      }),
      NOW,
    );
    const [workspace] = state.workspaces;
    expect(workspace.viewport).toEqual({ panX: 10, panY: -5, zoom: 0.5 });
    const [done, draft] = workspace.tasks;
    expect(done).toEqual({ id: 't1', prompt: 'fix it', agentKind: 'codex', status: 'running', createdAt: 5, updatedAt: 5, terminalId: workspace.terminals[0].id });
    expect(draft).toMatchObject({ prompt: 'Untitled task', agentKind: 'claude', status: 'draft', createdAt: NOW, updatedAt: NOW, terminalId: 'elsewhere' });
    expect(draft.id).toBeTruthy();
    expect(workspace.browserCards).toHaveLength(1);
    expect(workspace.browserCards![0]).toMatchObject({ url: 'http://localhost:3000', createdAt: 7 });
    expect(workspace.browserCards![0].id).not.toBe('b1');
    expect(state.skills.map((skill) => skill.id)).toEqual(['s1']);
    expect(state.voiceHistory).toHaveLength(60);
    expect(state.kvVoiceHotkey.code).toBe('KeyM');
    expect(state.kvVoiceHotkey.label).toBe('Ctrl + Shift + M');
    expect(state.soundNotificationsEnabled).toBe(true);
    expect(state.themeName).toBe('paper');
    expect(state.browserOpen).toBe(false);
  });
});

describe('the restore dialog texts', () => {
  it.each([
    [[{ terminals: terminals(1) }], 'You have 1 workspace with 1 terminal from your last session.'],
    [[{ terminals: terminals(2) }, { terminals: [] }], 'You have 2 workspaces with 2 terminals from your last session.'],
    [[{}], 'You have 1 workspace with 0 terminals from your last session.'],
  ])('%#: %s', (workspaces, expected) => {
    expect(restoreSentence(workspaces)).toBe(expected);
  });

  it('summarises panes by kind in order of first appearance', () => {
    const kinds = ['claude', 'shell', 'claude', 'opencode', 'custom', 'agy'];
    expect(paneSummary({ terminals: kinds.map((kind) => ({ kind })) })).toBe('2 Claude, 1 Shell, 2 Custom, 1 Agy');
  });
});
