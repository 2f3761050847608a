// What the slices promise the page: one notification per action, and every removed pane's session ended
// exactly once, whoever else asks for it too.
import { readFileSync, readdirSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';
import { agentByKind } from '../agents/catalogue';
import { buildOpenRequest, emptyCounts } from '../launcher/logic';
import { STORAGE_KEY, VOICE_HISTORY_LIMIT, parseStoredState } from './persist';
import { endSession } from './sessions';
import { Store } from './store';
import { MemoryStorage, useFakeCore } from './testing';

let killed: string[] = [];

beforeEach(() => {
  killed = useFakeCore();
});

function request(shells: number, layout: 'tabs' | 'canvas' = 'tabs') {
  return buildOpenRequest({ counts: { ...emptyCounts(), shell: shells }, customCommand: '', layout, skipPermissions: false, codexYolo: false }, '/p', 'p');
}

function setup(shells = 3) {
  const store = new Store(new MemoryStorage());
  store.start(null);
  const workspace = store.openWorkspace(request(shells));
  let notified = 0;
  store.subscribe(() => (notified += 1));
  const count = (action: () => void) => {
    notified = 0;
    action();
    return notified;
  };
  return { store, id: workspace.id, panes: workspace.terminals.map((t) => t.id), count };
}

describe('store actions', () => {
  it.each([
    ['closing the maximized pane', (s: Store, id: string, panes: string[]) => (s.toggleMaximize(id, panes[0]), () => s.closePane(id, panes[0]))],
    ['maximizing a pane that is not active', (s: Store, id: string, panes: string[]) => () => s.toggleMaximize(id, panes[0])],
    ['closing the last workspace', (s: Store, id: string) => () => s.closeWorkspace(id)],
    ['opening the browser panel', (s: Store) => () => s.togglePanel('browser')],
    ['closing a maximized panel', (s: Store) => (s.togglePanel('git'), s.togglePanelMaximized('git'), () => s.togglePanel('git'))],
    ['opening a second workspace', (s: Store) => (s.openLauncher('append'), () => s.openWorkspace(request(1)))],
    ['selecting a workspace from the launcher', (s: Store, id: string) => (s.openLauncher('append'), () => s.selectWorkspace(id))],
    ['opening a pane', (s: Store, id: string) => () => s.openPane(id, agentByKind('codex'))],
  ] as const)('%s notifies once', (_, prepare) => {
    const { store, id, panes, count } = setup();
    const action = prepare(store, id, [...panes]);
    expect(count(action)).toBe(1);
  });

  it('notifies nobody when nothing changes', () => {
    const { store, id, panes, count } = setup();
    expect(count(() => store.setActivePane(id, panes[0]))).toBe(0);
    expect(count(() => store.renamePane(id, panes[0], 'Shell'))).toBe(0);
    expect(count(() => store.setPanelWidth('tasks', 500))).toBe(0);
    expect(count(() => store.setMemoryAutoSave(store.app.memoryAutoSave))).toBe(0);
    expect(count(() => store.clearVoiceHistory())).toBe(0);
  });

  it('restoring a session notifies once', () => {
    const store = new Store(null);
    store.start(parseStoredState(JSON.stringify({ version: 1, workspaces: [{ id: 'w', terminals: [{ id: 'x', kind: 'shell' }] }] })));
    let notified = 0;
    store.subscribe(() => (notified += 1));
    store.restoreSession();
    expect([notified, store.app.workspaces.length]).toEqual([1, 1]);
  });

  it('ends a closed pane once, even when its widget ends it too', () => {
    const { store, id, panes } = setup();
    store.closePane(id, panes[1]);
    endSession(panes[1]); // what the pane's widget does when it is torn down
    expect(killed).toEqual([panes[1]]);
  });

  it('ends the panes of the workspaces a replacing launcher drops, and all of them when the page goes', () => {
    const { store, panes } = setup(2);
    store.openLauncher('replace');
    const next = store.openWorkspace(request(1));
    expect(killed).toEqual(panes);
    store.endAllSessions();
    store.endAllSessions();
    expect(killed).toEqual([...panes, next.terminals[0].id]);
  });
});

describe('settings the panels keep', () => {
  it('keeps the dictation history newest first and within its limit, and the record keeps what the store holds', () => {
    const storage = new MemoryStorage();
    const store = new Store(storage);
    store.start(null);
    const entry = (n: number) => ({ id: `v${n}`, text: `t${n}`, terminalTitle: 'Shell', workspaceName: 'w', createdAt: n });
    for (let n = 0; n < VOICE_HISTORY_LIMIT + 2; n += 1) store.addVoiceHistory(entry(n));
    const ids = store.app.voiceHistory.map((e) => e.id);
    expect([ids.length, ids[0], ids.at(-1)]).toEqual([VOICE_HISTORY_LIMIT, `v${VOICE_HISTORY_LIMIT + 1}`, 'v2']);
    expect(parseStoredState(storage.getItem(STORAGE_KEY))!.voiceHistory).toEqual(store.app.voiceHistory);
  });
});

describe('layering', () => {
  it('state/ imports nothing from launcher/, frame/ or panes/', () => {
    const dir = new URL('./', import.meta.url);
    const files = readdirSync(dir, { recursive: true, encoding: 'utf8' }).filter((f) => /\.tsx?$/.test(f) && !f.endsWith('.test.ts'));
    const offenders = files.filter((f) => /from '(\.\.\/)+(launcher|frame|panes)\//.test(readFileSync(new URL(f, dir), 'utf8')));
    expect(offenders).toEqual([]);
  });
});
