import { describe, expect, it } from 'vitest';
import { Store } from '../state/store';
import { nativeViewsHidden } from './nativeViews';

describe('native views', () => {
  it('hide while the memory page is open, and only then', () => {
    const store = new Store(null);
    store.setUi({ launcherOpen: false });
    expect(nativeViewsHidden(store.getSnapshot())).toBe(false);
    store.setPanelOpen('memory', true);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(true);
    store.setPanelOpen('git', true);
    store.setPanelOpen('memory', false);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(false);
  });

  it.each([
    ['the settings dialog', { settingsOpen: true }],
    ['the launcher', { launcherOpen: true }],
  ] as const)('hide while %s covers the frame', (_, ui) => {
    const store = new Store(null);
    store.setUi({ launcherOpen: false });
    store.setUi(ui);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(true);
    store.setUi({ settingsOpen: false, launcherOpen: false });
    expect(nativeViewsHidden(store.getSnapshot())).toBe(false);
  });
});
