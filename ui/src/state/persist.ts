// The one persisted record under "korvel.state.v1": reading it, starting a fresh live state from it, and
// writing it back. DOM-free so that it runs under Vitest; the storage is passed in.
import { idSuffix } from '../agents/catalogue';
import { initialPanelState } from '../panels/registry';
import { DEFAULT_THEME_NAME, themeByName } from '../themes/themes';
import type { AppState, HotkeyRecord, Skill, TerminalRecord, VoiceHistoryEntry, WorkspaceRecord } from './types';

export const STORAGE_KEY = 'korvel.state.v1';
export const VOICE_HISTORY_LIMIT = 60;

export const DEFAULT_HOTKEY: HotkeyRecord = {
  code: 'KeyM',
  key: 'm',
  label: 'Ctrl + Shift + M',
  ctrl: true,
  shift: true,
  alt: false,
  meta: false,
};

// A stored record that passed the version check; every field is still untrusted.
export type StoredState = Record<string, unknown> & { version: 1 };

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function nonEmptyString(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export function normaliseHotkey(value: unknown): HotkeyRecord {
  if (!isRecord(value) || !nonEmptyString(value.code) || !nonEmptyString(value.label)) {
    return { ...DEFAULT_HOTKEY };
  }
  return {
    code: value.code,
    key: typeof value.key === 'string' && value.key !== '' ? value.key : value.code,
    label: value.label,
    ctrl: Boolean(value.ctrl),
    shift: Boolean(value.shift),
    alt: Boolean(value.alt),
    meta: Boolean(value.meta),
  };
}

export function normaliseSkills(value: unknown, now = Date.now()): Skill[] {
  if (!Array.isArray(value)) return [];
  const skills: Skill[] = [];
  for (const item of value) {
    if (!isRecord(item) || !nonEmptyString(item.name) || !nonEmptyString(item.instructions)) continue;
    const createdAt = typeof item.createdAt === 'number' ? item.createdAt : now;
    skills.push({
      id: nonEmptyString(item.id) ? item.id : `skill-${idSuffix(now)}`,
      name: item.name.trim(),
      description: typeof item.description === 'string' ? item.description : '',
      instructions: item.instructions,
      createdAt,
      updatedAt: typeof item.updatedAt === 'number' ? item.updatedAt : createdAt,
    });
  }
  return skills;
}

export function normaliseVoiceHistory(value: unknown): VoiceHistoryEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: VoiceHistoryEntry[] = [];
  for (const item of value) {
    if (entries.length === VOICE_HISTORY_LIMIT) break;
    if (!isRecord(item)) continue;
    const { id, text, terminalTitle, workspaceName } = item;
    if (!nonEmptyString(id) || !nonEmptyString(text) || !nonEmptyString(terminalTitle) || !nonEmptyString(workspaceName)) {
      continue;
    }
    const entry: VoiceHistoryEntry = { id, text, terminalTitle, workspaceName };
    if (typeof item.createdAt === 'number') entry.createdAt = item.createdAt;
    entries.push(entry);
  }
  return entries;
}

// Missing text, a parse error or any version but 1 all count as no stored state.
export function parseStoredState(text: string | null | undefined): StoredState | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || value.version !== 1) return null;
  return value as StoredState;
}

export function readStoredState(storage: KeyValueStorage | null): StoredState | null {
  try {
    return parseStoredState(storage?.getItem(STORAGE_KEY));
  } catch {
    return null; // storage unavailable (private mode, disabled)
  }
}

export function storedWorkspaceCount(stored: StoredState | null): number {
  return stored && Array.isArray(stored.workspaces) ? stored.workspaces.length : 0;
}

// Settings that outlive a session; everything else starts over.
export function freshState(stored: StoredState | null): AppState {
  const source: Record<string, unknown> = stored ?? {};
  return {
    version: 1,
    themeName: typeof source.themeName === 'string' ? themeByName(source.themeName).name : DEFAULT_THEME_NAME,
    onboardingComplete: false,
    activeWorkspaceId: null,
    workspaces: [],
    skills: normaliseSkills(source.skills),
    voiceHistory: normaliseVoiceHistory(source.voiceHistory),
    kvVoiceHotkey: normaliseHotkey(source.kvVoiceHotkey),
    soundNotificationsEnabled: typeof source.soundNotificationsEnabled === 'boolean' ? source.soundNotificationsEnabled : true,
    memoryAutoSave: typeof source.memoryAutoSave === 'boolean' ? source.memoryAutoSave : true,
    // Stored with every save but never applied: each start has every panel closed at its initial width.
    ...initialPanelState(),
  };
}

export type BufferProvider = (terminalId: string) => string | undefined;

function storedTerminal(terminal: TerminalRecord, bufferOf: BufferProvider | null): TerminalRecord {
  // The queued* fields are one-shot instructions to a live pane; replaying them after a restart would
  // type a prompt twice.
  const {
    queuedInput: _queuedInput,
    queuedInputId: _queuedInputId,
    queuedInputTaskId: _queuedInputTaskId,
    queuedPasteInput: _queuedPasteInput,
    queuedPasteInputId: _queuedPasteInputId,
    ...kept
  } = terminal;
  const record: TerminalRecord = { ...kept, exited: false, exitCode: null };
  // A pane with nothing to give keeps the screen it already carries rather than lose it.
  if (bufferOf) {
    const fresh = bufferOf(terminal.id);
    if (fresh !== undefined && fresh.trim() !== '') record.savedBuffer = fresh;
  }
  return record;
}

function storedWorkspace(workspace: WorkspaceRecord, bufferOf: BufferProvider | null): WorkspaceRecord {
  return { ...workspace, terminals: workspace.terminals.map((terminal) => storedTerminal(terminal, bufferOf)) };
}

// With a provider the terminals carry fresh screens (a full save); without, the ones they already have.
export function serialiseState(state: AppState, bufferOf: BufferProvider | null = null): string {
  const record: AppState = {
    ...state,
    version: 1,
    workspaces: state.workspaces.map((workspace) => storedWorkspace(workspace, bufferOf)),
    voiceHistory: state.voiceHistory.slice(0, VOICE_HISTORY_LIMIT),
  };
  return JSON.stringify(record);
}

// A failed write (storage full or unavailable) answers false and is not reported further.
export function writeState(storage: KeyValueStorage | null, state: AppState, bufferOf: BufferProvider | null = null): boolean {
  if (!storage) return false;
  try {
    storage.setItem(STORAGE_KEY, serialiseState(state, bufferOf));
    return true;
  } catch {
    return false;
  }
}

// Screens are the bulk of the record, so when they do not fit the light record still keeps the layout.
export function fullSave(storage: KeyValueStorage | null, state: AppState, bufferOf: BufferProvider): boolean {
  let written = false;
  try {
    written = writeState(storage, state, safeProvider(bufferOf));
  } catch {
    written = false;
  }
  return written || writeState(storage, state);
}

// A pane whose serializer throws simply contributes no fresh screen.
function safeProvider(bufferOf: BufferProvider): BufferProvider {
  return (id) => {
    try {
      return bufferOf(id);
    } catch {
      return undefined;
    }
  };
}
