// The browser panel's tabs: what a new tab is, what closing one leaves, what an address typed into one does.
import { addressForField, HOME_PAGE, hostTitle, normalizeAddress, viewLabel } from '../../../logic/address';

export interface BrowserTab {
  id: string;
  title: string;
  // The address field's text.
  input: string;
  url: string;
  // Counts navigations: a new serial is a new native view.
  serial: number;
}

export interface TabsState {
  tabs: BrowserTab[];
  selectedId: string;
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

// "browser-tab-" + the time in base 36 + "-" + six random base-36 characters.
export function newTabId(now: number, random: () => number = Math.random): string {
  let suffix = '';
  for (let i = 0; i < 6; i += 1) suffix += BASE36[Math.min(35, Math.floor(random() * 36))];
  return `browser-tab-${now.toString(36)}-${suffix}`;
}

export function newTab(existing: readonly BrowserTab[], id: string, home: string = HOME_PAGE): BrowserTab {
  return { id, title: `Tab ${existing.length + 1}`, input: addressForField(home), url: home, serial: 0 };
}

export function initialTabs(id: string, home: string = HOME_PAGE): TabsState {
  const tab = newTab([], id, home);
  return { tabs: [tab], selectedId: tab.id };
}

export function addTab(state: TabsState, id: string, home: string = HOME_PAGE): TabsState {
  const tab = newTab(state.tabs, id, home);
  return { tabs: [...state.tabs, tab], selectedId: tab.id };
}

// Null when the last tab went: the panel closes. Closing the selected tab selects the one before it (or the
// first); closing another keeps the selection.
export function closeTab(state: TabsState, id: string): TabsState | null {
  const index = state.tabs.findIndex((tab) => tab.id === id);
  if (index < 0) return state;
  const tabs = state.tabs.filter((tab) => tab.id !== id);
  if (tabs.length === 0) return null;
  if (state.selectedId !== id) return { tabs, selectedId: state.selectedId };
  return { tabs, selectedId: tabs[Math.max(0, index - 1)].id };
}

export function setInput(state: TabsState, id: string, input: string): TabsState {
  return { ...state, tabs: state.tabs.map((tab) => (tab.id === id ? { ...tab, input } : tab)) };
}

// Submitting the field: the address normalised, the field showing it without the web scheme, the host as the
// title, and a new serial (the old view goes, a new one opens).
export function navigate(state: TabsState, id: string, typed: string): TabsState {
  const url = normalizeAddress(typed);
  return {
    ...state,
    tabs: state.tabs.map((tab) =>
      tab.id === id ? { ...tab, input: addressForField(url), title: hostTitle(url), url, serial: tab.serial + 1 } : tab,
    ),
  };
}

// The native view of one tab at one serial: "kv-browser-" + the panel's key + a unique part + the tab + the
// serial, in the characters a view label allows.
export function tabViewLabel(instance: string, unique: string, tab: Pick<BrowserTab, 'id' | 'serial'>): string {
  return viewLabel('kv-browser-', instance, '-', unique, '-', tab.id, '-', tab.serial);
}
