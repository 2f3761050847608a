// The registry drives the panels' stored keys: opening, closing, resizing and maximizing through it must
// write exactly the keys the record had before the registry, and a reload must read them as before.
import { readFileSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';
import { buildOpenRequest, emptyCounts } from '../launcher/logic';
import { STORAGE_KEY, parseStoredState } from '../state/persist';
import { Store } from '../state/store';
import { MemoryStorage, useFakeCore } from '../state/testing';
import { PANELS, panelById, panelsPlaced, type PanelId } from './registry';

const TODAY = JSON.parse(readFileSync(new URL('../state/fixtures/korvel.state.v1.today.json', import.meta.url), 'utf8'));
const TODAY_KEYS = Object.keys(TODAY).sort();
const PANEL_KEYS = ['browserOpen', 'previewOpen', 'taskCenterOpen', 'skillCenterOpen', 'gitPanelOpen', 'browserWidth', 'previewWidth', 'gitPanelWidth'];

function setup() {
  const storage = new MemoryStorage();
  const store = new Store(storage);
  store.start(null);
  store.openWorkspace(buildOpenRequest({ counts: { ...emptyCounts(), shell: 1 }, customCommand: '', layout: 'tabs', skipPermissions: false, codexYolo: false }, '/p', 'p'));
  const text = () => storage.getItem(STORAGE_KEY)!;
  const record = () => JSON.parse(text()) as Record<string, unknown>;
  return { store, storage, text, record };
}

beforeEach(() => {
  useFakeCore();
});

describe('panel registry', () => {
  it('owns exactly the panel keys of the stored record, each once', () => {
    const owned = PANELS.flatMap((entry) => [entry.keys.open, entry.keys.width]).filter((key) => key !== undefined);
    expect([...owned].sort()).toEqual([...PANEL_KEYS].sort());
    expect(new Set(owned).size).toBe(owned.length);
    for (const key of PANEL_KEYS) expect(TODAY_KEYS).toContain(key);
    for (const entry of PANELS) {
      expect(entry.resizable).toBe(entry.keys.width !== undefined);
      if (entry.resizable) expect(entry.width?.min).toBeLessThanOrEqual(entry.width!.initial);
    }
  });

  it.each(panelsPlaced('side').map((entry) => [entry.id] as [PanelId]))(
    '%s: open, resize, maximize and close write only its own keys, under the same names',
    (id) => {
      const entry = panelById(id);
      const { store, text, record } = setup();
      const before = record();
      expect(Object.keys(before).sort()).toEqual(TODAY_KEYS);

      store.setPanelOpen(id, true);
      expect(store.isPanelOpen(id)).toBe(true);
      const changed = (after: Record<string, unknown>) => Object.keys(after).filter((key) => JSON.stringify(after[key]) !== JSON.stringify(before[key]));
      expect(changed(record())).toEqual([entry.keys.open]);

      if (entry.keys.width) {
        store.setPanelWidth(id, entry.width!.initial + 33.4);
        expect(record()[entry.keys.width]).toBe(entry.width!.initial + 33);
        expect(changed(record()).sort()).toEqual([entry.keys.open, entry.keys.width].sort());
      }

      // Maximizing lives in memory only: the record does not change.
      const stored = text();
      store.togglePanelMaximized(id);
      expect(store.ui.panelMaximized).toBe(entry.maximizable ? id : null);
      expect(text()).toBe(stored);

      store.togglePanel(id);
      expect(store.ui.panelMaximized).toBeNull();
      expect(record()[entry.keys.open!]).toBe(false);
      expect(Object.keys(record()).sort()).toEqual(TODAY_KEYS);
    },
  );

  it('pages and popovers open in memory only', () => {
    const { store, text } = setup();
    const stored = text();
    const inMemory = PANELS.filter((e) => !e.keys.open);
    expect(inMemory.map((e) => e.placement)).toEqual(['page', 'popover']);
    for (const entry of inMemory) {
      store.togglePanel(entry.id);
      expect(store.isPanelOpen(entry.id)).toBe(true);
      expect(store.ui.panelsOpen[entry.id]).toBe(true);
    }
    expect(text()).toBe(stored);
  });

  it('a reload reads the stored panel keys as before: kept in the record, every panel closed at its initial width', () => {
    const { store, storage } = setup();
    for (const entry of panelsPlaced('side')) {
      store.setPanelOpen(entry.id, true);
      if (entry.keys.width) store.setPanelWidth(entry.id, entry.width!.initial + 10);
    }
    const saved = parseStoredState(storage.getItem(STORAGE_KEY))!;
    for (const entry of panelsPlaced('side')) {
      expect(saved[entry.keys.open!]).toBe(true);
      if (entry.keys.width) expect(saved[entry.keys.width]).toBe(entry.width!.initial + 10);
    }

    const reloaded = new Store(storage);
    reloaded.start(saved);
    expect(reloaded.ui.previousSession).toEqual(saved);
    reloaded.restoreSession();
    const record = JSON.parse(storage.getItem(STORAGE_KEY)!);
    expect(Object.keys(record).sort()).toEqual(TODAY_KEYS);
    for (const entry of PANELS) {
      if (entry.keys.open) expect([entry.id, record[entry.keys.open]]).toEqual([entry.id, false]);
      if (entry.keys.width) expect([entry.id, record[entry.keys.width]]).toEqual([entry.id, entry.width!.initial]);
      expect(reloaded.isPanelOpen(entry.id)).toBe(false);
    }
  });
});
