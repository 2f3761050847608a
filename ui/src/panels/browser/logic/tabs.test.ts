import { describe, expect, it } from 'vitest';
import { HOME_PAGE } from '../../../logic/address';
import { addTab, closeTab, initialTabs, navigate, newTabId, tabViewLabel, type TabsState } from './tabs';

function tabs(...ids: string[]): TabsState {
  let state = initialTabs(ids[0]);
  for (const id of ids.slice(1)) state = addTab(state, id);
  return state;
}

describe('browser tabs', () => {
  it('makes ids of the time in base 36 and six random base-36 characters', () => {
    let n = 0;
    const id = newTabId(1_700_000_000_000, () => [0, 0.999999, 0.5, 0.1, 0.36, 0.99][n++]);
    expect(id).toBe(`browser-tab-${(1_700_000_000_000).toString(36)}-0zi3cz`);
    expect(newTabId(Date.now())).toMatch(/^browser-tab-[0-9a-z]+-[0-9a-z]{6}$/);
  });

  it('opens on the home page as "Tab 1"; new tabs count on and are selected', () => {
    const state = tabs('a', 'b', 'c');
    expect(state.tabs.map((tab) => [tab.id, tab.title, tab.url, tab.serial])).toEqual([
      ['a', 'Tab 1', HOME_PAGE, 0],
      ['b', 'Tab 2', HOME_PAGE, 0],
      ['c', 'Tab 3', HOME_PAGE, 0],
    ]);
    expect(state.tabs[0].input).toBe('localhost:3000');
    expect(state.selectedId).toBe('c');
  });

  it.each([
    // [tabs, selected, closing, tabs left, selected after]
    [['a', 'b', 'c'], 'b', 'b', ['a', 'c'], 'a'],
    [['a', 'b', 'c'], 'a', 'a', ['b', 'c'], 'b'],
    [['a', 'b', 'c'], 'c', 'c', ['a', 'b'], 'b'],
    [['a', 'b', 'c'], 'c', 'a', ['b', 'c'], 'c'],
    [['a', 'b'], 'a', 'gone', ['a', 'b'], 'a'],
  ])('%j selecting %s, closing %s', (ids, selected, closing, left, after) => {
    const next = closeTab({ ...tabs(...ids), selectedId: selected }, closing);
    expect(next?.tabs.map((tab) => tab.id)).toEqual(left);
    expect(next?.selectedId).toBe(after);
  });

  it('closes the panel with the last tab', () => {
    expect(closeTab(tabs('a'), 'a')).toBeNull();
  });

  it.each([
    ['localhost:5173/app', 'http://localhost:5173/app', 'localhost:5173/app', 'localhost'],
    ['https://www.example.com/docs', 'https://www.example.com/docs', 'www.example.com/docs', 'example.com'],
    ['how to center a div', 'https://www.google.com/search?q=how%20to%20center%20a%20div', 'www.google.com/search?q=how%20to%20center%20a%20div', 'google.com'],
    ['', HOME_PAGE, 'localhost:3000', 'localhost'],
  ])('going to %j', (typed, url, input, title) => {
    const next = navigate(tabs('a', 'b'), 'a', typed);
    expect(next.tabs[0]).toEqual({ id: 'a', title, input, url, serial: 1 });
    expect(next.tabs[1].serial).toBe(0);
  });

  it('labels a view by panel, unique part, tab and serial in the allowed characters', () => {
    expect(tabViewLabel('panel 1', 'u.9', { id: 'browser-tab-x-abc', serial: 3 })).toBe('kv-browser-panel_1-u_9-browser-tab-x-abc-3');
  });
});
