import { beforeEach, describe, expect, it } from 'vitest';
import { agentByKind } from '../agents/catalogue';
import { buildOpenRequest, emptyCounts } from '../launcher/logic';
import { STORAGE_KEY, parseStoredState } from './persist';
import { Store } from './store';
import { MemoryStorage, useFakeCore } from './testing';

let killed: string[] = [];

beforeEach(() => {
  killed = useFakeCore();
});

function setup(shells: number, layout: 'tabs' | 'canvas' = 'tabs') {
  const storage = new MemoryStorage();
  const store = new Store(storage);
  store.start(null);
  const counts = { ...emptyCounts(), shell: shells };
  const workspace = store.openWorkspace(
    buildOpenRequest({ counts, customCommand: '', layout, skipPermissions: false, codexYolo: false }, '/p', 'p'),
  );
  const chimes: number[] = [];
  store.onChime = () => chimes.push(1);
  return { store, storage, id: workspace.id, chimes };
}

describe('store', () => {
  it('saves every change and opens panes up to 12 in a grid', () => {
    const { store, storage, id } = setup(11);
    expect(parseStoredState(storage.getItem(STORAGE_KEY))?.activeWorkspaceId).toBe(id);
    expect(store.openPane(id, agentByKind('codex'))).toBe(true);
    expect(store.openPane(id, agentByKind('codex'))).toBe(false);
    const workspace = store.activeWorkspace()!;
    expect(workspace.terminals).toHaveLength(12);
    expect(workspace.activeTerminalId).toBe(workspace.terminals[11].id);
    expect(workspace.terminals[11].startupCommand).toBe('codex');
    expect(JSON.parse(storage.getItem(STORAGE_KEY)!).workspaces[0].terminals).toHaveLength(12);
  });

  it('closes panes: active falls to the last one, the last pane becomes a default one', () => {
    const { store, id } = setup(3);
    const [a, b, c] = store.activeWorkspace()!.terminals.map((t) => t.id);
    store.setActivePane(id, b);
    store.closePane(id, a);
    expect(store.activeWorkspace()!.activeTerminalId).toBe(b);
    store.closePane(id, b);
    expect(store.activeWorkspace()!.activeTerminalId).toBe(c);
    store.closePane(id, c);
    const [replacement] = store.activeWorkspace()!.terminals;
    expect([replacement.kind, replacement.startupCommand, store.activeWorkspace()!.activeTerminalId]).toEqual(['claude', 'claude', replacement.id]);
    expect(killed).toEqual([a, b, c]);
  });

  it('closing the last workspace brings back the launcher in replace mode with panels closed', () => {
    const { store, id } = setup(2);
    store.togglePanel('git');
    store.openLauncher('append', 'canvas');
    const second = store.openWorkspace(
      buildOpenRequest({ counts: { ...emptyCounts(), claude: 1 }, customCommand: '', layout: 'canvas', skipPermissions: false, codexYolo: false }, '/q', 'q'),
    );
    expect(store.app.workspaces.map((w) => w.id)).toEqual([id, second.id]);
    store.closeWorkspace(second.id);
    expect(store.app.activeWorkspaceId).toBe(id);
    expect(store.ui.launcherOpen).toBe(false);
    store.closeWorkspace(id);
    expect(store.app).toMatchObject({ workspaces: [], activeWorkspaceId: null, onboardingComplete: false, gitPanelOpen: false });
    expect(store.ui).toMatchObject({ launcherOpen: true, launcherMode: 'replace' });
    expect(killed).toHaveLength(3);
  });

  it('chimes on completions without a running task, only with sounds on', () => {
    const { store, id, chimes } = setup(2);
    const [a, b] = store.activeWorkspace()!.terminals.map((t) => t.id);
    store.setApp((app) => ({
      ...app,
      workspaces: app.workspaces.map((w) =>
        w.id === id ? { ...w, tasks: [{ id: 't', prompt: 'p', agentKind: 'shell', status: 'running', createdAt: 1, updatedAt: 1, terminalId: a }] } : w,
      ),
    }));
    store.onCommandComplete(a);
    expect(chimes).toHaveLength(0);
    // The task report chimes; a report on a task no longer running does not.
    store.onTaskStatus(a, 'failed', 't');
    store.onTaskStatus(a, 'done', 't');
    expect(chimes).toHaveLength(1);
    expect(store.activeWorkspace()!.tasks[0].status).toBe('failed');
    store.onCommandComplete(b);
    store.onPaneExit(b, 1);
    expect(chimes).toHaveLength(3);
    store.setSound(false);
    store.onCommandComplete(b);
    expect(chimes).toHaveLength(3);
  });

  it('restores a stored session, and starts fresh without touching the stored settings', () => {
    const storage = new MemoryStorage();
    const store = new Store(storage);
    const stored = parseStoredState(
      JSON.stringify({ version: 1, themeName: 'navy', workspaces: [{ id: 'ws-old', name: 'old', cwd: '/o', layout: 'tabs', terminals: [{ id: 'x', kind: 'shell' }] }] }),
    );
    store.start(stored);
    expect(store.ui.previousSession).not.toBeNull();
    // The fresh state is saved at once: the old session now lives only in memory.
    expect(JSON.parse(storage.getItem(STORAGE_KEY)!)).toMatchObject({ themeName: 'navy', workspaces: [] });
    store.restoreSession();
    expect(store.ui).toMatchObject({ previousSession: null, launcherOpen: false });
    expect(store.app.activeWorkspaceId).toBe('ws-old');
    expect(store.activeWorkspace()!.terminals[0].id).not.toBe('x');
  });

  it('keeps the font size within 9..24', () => {
    const { store } = setup(1);
    store.changeFontSize(50);
    expect(store.ui.fontSize).toBe(24);
    store.setFontSize(-3);
    expect(store.ui.fontSize).toBe(9);
  });
});
