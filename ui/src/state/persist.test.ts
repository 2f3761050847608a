import { describe, expect, it } from 'vitest';
import {
  DEFAULT_HOTKEY,
  STORAGE_KEY,
  freshState,
  fullSave,
  normaliseHotkey,
  parseStoredState,
  type KeyValueStorage,
} from './persist';
import type { AppState, TerminalRecord } from './types';

class MemoryStorage implements KeyValueStorage {
  items = new Map<string, string>();
  constructor(private readonly limit = Infinity) {}
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    if (value.length > this.limit) throw new DOMException('quota', 'QuotaExceededError');
    this.items.set(key, value);
  }
}

function terminal(id: string, extra: Partial<TerminalRecord> = {}): TerminalRecord {
  return { id, title: 'Claude Code', kind: 'claude', cwd: '/p', createdAt: 1, exited: true, exitCode: 3, ...extra };
}

function stateWith(terminals: TerminalRecord[]): AppState {
  return {
    ...freshState(null),
    activeWorkspaceId: 'ws-1',
    workspaces: [{ id: 'ws-1', name: 'p', cwd: '/p', layout: 'tabs', activeTerminalId: terminals[0].id, terminals, tasks: [] }],
  };
}

function storedTerminals(storage: MemoryStorage): TerminalRecord[] {
  return JSON.parse(storage.getItem(STORAGE_KEY)!).workspaces[0].terminals;
}

describe('reading the stored record', () => {
  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['version 2', JSON.stringify({ version: 2, workspaces: [{}] })],
    ['no version', JSON.stringify({ workspaces: [] })],
    ['an array', '[1]'],
  ])('treats %s as absent', (_label, text) => {
    expect(parseStoredState(text)).toBeNull();
  });

  it('starts fresh, keeping only the settings that outlive a session', () => {
    const stored = parseStoredState(
      JSON.stringify({
        version: 1,
        themeName: 'ember',
        soundNotificationsEnabled: false,
        memoryAutoSave: false,
        gitPanelOpen: true,
        gitPanelWidth: 600,
        activeWorkspaceId: 'ws-1',
        workspaces: [{ id: 'ws-1' }],
        skills: [{ id: 's', name: 'n', instructions: 'i', description: '', createdAt: 1, updatedAt: 1 }, { name: ' ' }],
        voiceHistory: [{ id: 'v', text: 't', terminalTitle: 'Shell', workspaceName: 'w' }, { id: 'x' }],
        kvVoiceHotkey: { code: 'KeyK', label: 'Alt + K', alt: 1 },
      }),
    );
    const state = freshState(stored);
    expect(state).toMatchObject({
      themeName: 'ember',
      soundNotificationsEnabled: false,
      memoryAutoSave: false,
      workspaces: [],
      activeWorkspaceId: null,
      onboardingComplete: false,
      gitPanelOpen: false,
      gitPanelWidth: 420,
      kvVoiceHotkey: { code: 'KeyK', key: 'KeyK', label: 'Alt + K', ctrl: false, shift: false, alt: true, meta: false },
    });
    expect(state.skills.map((skill) => skill.id)).toEqual(['s']);
    expect(state.voiceHistory.map((entry) => entry.id)).toEqual(['v']);
    expect(freshState(parseStoredState('{"version":1,"themeName":"solarized"}')).themeName).toBe('midnight');
    expect(freshState(null)).toMatchObject({ themeName: 'midnight', soundNotificationsEnabled: true, memoryAutoSave: true });
  });

  it.each([
    ['nothing', undefined, DEFAULT_HOTKEY],
    ['no label', { code: 'KeyK' }, DEFAULT_HOTKEY],
    ['no code', { label: 'X' }, DEFAULT_HOTKEY],
    [
      'a full record',
      { code: 'F9', key: 'F9', label: 'F9', ctrl: false, shift: false, alt: false, meta: true },
      { code: 'F9', key: 'F9', label: 'F9', ctrl: false, shift: false, alt: false, meta: true },
    ],
  ])('normalises the hotkey from %s', (_label, value, expected) => {
    expect(normaliseHotkey(value)).toEqual(expected);
  });
});

describe('saving', () => {
  it('writes terminals as not exited, without one-shot input, with fresh screens on a full save', () => {
    const storage = new MemoryStorage();
    const state = stateWith([
      terminal('term-a', { savedBuffer: 'old a', queuedInput: 'go', queuedInputId: 'q1', queuedPasteInput: 'x', queuedPasteInputId: 'p1' }),
      terminal('term-b', { savedBuffer: 'old b' }),
      terminal('term-c'),
    ]);
    const screens: Record<string, string> = { 'term-a': 'new a', 'term-b': '   ' };
    expect(fullSave(storage, state, (id) => screens[id])).toBe(true);
    const [a, b, c] = storedTerminals(storage);
    expect(a).toEqual({ id: 'term-a', title: 'Claude Code', kind: 'claude', cwd: '/p', createdAt: 1, exited: false, exitCode: null, savedBuffer: 'new a' });
    // A blank screen counts as none: the pane keeps what it had.
    expect(b.savedBuffer).toBe('old b');
    expect(c.savedBuffer).toBeUndefined();
  });

  it('falls back to a light save when the full record does not fit', () => {
    const state = stateWith([terminal('term-a', { savedBuffer: 'small' })]);
    const light = JSON.stringify({ ...state }).length + 200;
    const storage = new MemoryStorage(light);
    expect(fullSave(storage, state, () => 'x'.repeat(light * 2))).toBe(true);
    expect(storedTerminals(storage)[0].savedBuffer).toBe('small');
  });

  it('answers false when even the light save fails, and survives a throwing screen provider', () => {
    const state = stateWith([terminal('term-a')]);
    expect(fullSave(new MemoryStorage(10), state, () => 'x')).toBe(false);
    const storage = new MemoryStorage();
    expect(
      fullSave(storage, state, () => {
        throw new Error('disposed');
      }),
    ).toBe(true);
    expect(storedTerminals(storage)[0].exited).toBe(false);
  });
});
