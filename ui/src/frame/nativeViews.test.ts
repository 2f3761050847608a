import { describe, expect, it } from 'vitest';
import { Store } from '../state/store';
import { nativeViewsHidden } from './nativeViews';

describe('native views', () => {
  it('hide while the memory page is open, and only then', () => {
    const store = new Store(null);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(false);
    store.setPanelOpen('memory', true);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(true);
    store.setPanelOpen('git', true);
    store.setPanelOpen('memory', false);
    expect(nativeViewsHidden(store.getSnapshot())).toBe(false);
  });
});
