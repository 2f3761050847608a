// Canvas cards and the viewport are part of the workspace record: every change is saved, and a restart
// brings them back where they were.
import { beforeEach, describe, expect, it } from 'vitest';
import { agentByKind } from '../agents/catalogue';
import { buildOpenRequest, emptyCounts } from '../launcher/logic';
import { STORAGE_KEY, parseStoredState } from './persist';
import { normaliseStoredState } from './restore';
import { Store } from './store';
import { MemoryStorage, useFakeCore } from './testing';

let killed: string[] = [];
beforeEach(() => {
  killed = useFakeCore();
});

function setup(layout: 'tabs' | 'canvas' = 'canvas') {
  const storage = new MemoryStorage();
  const store = new Store(storage);
  store.start(null);
  const request = buildOpenRequest(
    { counts: { ...emptyCounts(), claude: 2 }, customCommand: '', layout, skipPermissions: false, codexYolo: false },
    '/p',
    'p',
  );
  const workspace = store.openWorkspace(request);
  const saved = () => parseStoredState(storage.getItem(STORAGE_KEY))!;
  const current = () => store.app.workspaces[0];
  return { store, id: workspace.id, panes: workspace.terminals.map((t) => t.id), saved, current };
}

describe('canvas records', () => {
  it('saves cards, the viewport and browser cards as they change, and restores them', () => {
    const { store, id, panes, saved } = setup();
    store.setTerminalCard(id, panes[1], { x: 12.5, y: -40, w: 300, h: 200 });
    store.setViewport(id, { panX: 33, panY: -7, zoom: 0.5 });
    const browser = store.addBrowserCard(id, { x: 0, y: 0, w: 720, h: 520 }, 'http://localhost:3000')!;
    store.setBrowserCardRect(id, browser, { x: 5, y: 6, w: 400, h: 300 });
    store.setBrowserCardUrl(id, browser, 'https://example.com');

    const stored = saved();
    const restored = normaliseStoredState(stored).workspaces[0];
    expect(restored.viewport).toEqual({ panX: 33, panY: -7, zoom: 0.5 });
    expect(restored.terminals.map((t) => t.card)).toEqual([
      { x: -240, y: -170, w: 480, h: 340 },
      { x: 12.5, y: -40, w: 300, h: 200 },
    ]);
    expect(restored.browserCards?.map((b) => [b.card, b.url])).toEqual([[{ x: 5, y: 6, w: 400, h: 300 }, 'https://example.com']]);
  });

  it('adds terminal cards after the others, the last one becoming the active pane', () => {
    const { store, id, current } = setup();
    const card = { x: 1, y: 2, w: 480, h: 340 };
    store.addTerminalCards(id, [
      { definition: agentByKind('shell'), card },
      { definition: agentByKind('codex'), card: { ...card, x: 41 } },
    ]);
    const terminals = current().terminals;
    expect(terminals.map((t) => t.kind)).toEqual(['claude', 'claude', 'shell', 'codex']);
    expect(terminals[3]).toMatchObject({ card: { ...card, x: 41 }, startupCommand: 'codex', cwd: '/p', exited: false });
    expect(current().activeTerminalId).toBe(terminals[3].id);
  });

  it('closes the last card without putting a new pane in its place, ending each session', () => {
    const { store, id, panes, current } = setup();
    store.closePane(id, panes[0]);
    store.closePane(id, panes[1]);
    expect(current().terminals).toEqual([]);
    expect(current().activeTerminalId).toBeNull();
    expect(killed).toEqual(panes);
  });

  it('ignores card changes that are no change, and any on a grid workspace', () => {
    const { store, id, panes, current } = setup();
    let notified = 0;
    store.subscribe(() => (notified += 1));
    store.setTerminalCard(id, panes[0], { x: -240, y: -170, w: 480, h: 340 });
    store.setViewport(id, { panX: Number.NaN, panY: 0, zoom: 1 });
    store.setTerminalCard(id, panes[0], { x: 0, y: 0, w: 0, h: 10 });
    expect(notified).toBe(0);
    expect(current().viewport).toBeUndefined();

    const grid = setup('tabs');
    grid.store.setViewport(grid.id, { panX: 1, panY: 1, zoom: 1 });
    expect(grid.store.addBrowserCard(grid.id, { x: 0, y: 0, w: 10, h: 10 }, 'x')).toBeNull();
    expect(grid.current().viewport).toBeUndefined();
  });
});

describe('panes opened on a canvas from elsewhere', () => {
  it('get a card 40 units on from the last one, from the shortcut and from a task alike', () => {
    const { store, id, current } = setup();
    store.openPane(id, agentByKind('shell'));
    expect(current().terminals[2].card).toEqual({ x: 340, y: -130, w: 480, h: 340 });
    expect(store.runTask({ workspaceId: id, prompt: 'write the docs', agentKind: 'codex', target: 'new' })).toBe(true);
    expect(current().terminals[3].card).toEqual({ x: 380, y: -90, w: 480, h: 340 });
  });
});
