// A record written by the build before the panel registry (captured from that build's store into
// fixtures/korvel.state.v1.today.json) must load exactly as that build loaded it (fixtures/...loaded.json):
// the settings kept at start, and the session the restore dialog brings back.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { normaliseStoredState } from '../launcher/restore';
import { STORAGE_KEY, freshState, parseStoredState, serialiseState } from './persist';
import { Store } from './store';
import { MemoryStorage, useFakeCore } from './testing';

const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8');
const TODAY = fixture('korvel.state.v1.today.json');
const LOADED = JSON.parse(fixture('korvel.state.v1.loaded.json')) as { fresh: unknown; restored: unknown };
// The moment the loaded form was captured at; new ids carry it.
const CAPTURED_AT = 1797444200000;

// Ids made while loading are random; ids that were in the stored record must come through as they were.
function maskNewIds(text: string): unknown {
  return JSON.parse(text.replace(/"(term|ws|task|browser|skill)-[a-z0-9]+"/g, (id, prefix) => (TODAY.includes(id) ? id : `"${prefix}-*"`)));
}

describe('a record saved by the build before the registry', () => {
  const stored = parseStoredState(TODAY)!;

  it('is read, and starts the same fresh state', () => {
    expect(stored).not.toBeNull();
    expect(JSON.parse(serialiseState(freshState(stored)))).toEqual(LOADED.fresh);
  });

  it('restores the same session', () => {
    expect(maskNewIds(serialiseState(normaliseStoredState(stored, CAPTURED_AT)))).toEqual(LOADED.restored);
  });

  it('goes through the store unchanged: offered, restored, and written back with the same keys', () => {
    useFakeCore();
    const storage = new MemoryStorage();
    storage.setItem(STORAGE_KEY, TODAY);
    const store = new Store(storage);
    store.start(parseStoredState(storage.getItem(STORAGE_KEY)));
    expect(store.ui.previousSession).toEqual(JSON.parse(TODAY));
    store.restoreSession();
    const written = storage.getItem(STORAGE_KEY)!;
    const restored = maskNewIds(written) as Record<string, unknown>;
    const expected = LOADED.restored as Record<string, unknown>;
    expect(Object.keys(restored).sort()).toEqual(Object.keys(JSON.parse(TODAY)).sort());
    // Only the creation times of panes made anew differ from the captured load: they carry this run's clock.
    const withoutTimes = (record: Record<string, unknown>) => JSON.parse(JSON.stringify(record).replace(/"createdAt":\d+/g, '"createdAt":0'));
    expect(withoutTimes(restored)).toEqual(withoutTimes(expected));
  });
});
