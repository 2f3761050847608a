// Settings: theme, completion sound, the dictation's history and hotkey, memory auto-save and the terminal
// font size.
import { themeByName } from '../../themes/themes';
import { VOICE_HISTORY_LIMIT } from '../persist';
import type { Snapshot } from '../snapshot';
import type { HotkeyRecord, VoiceHistoryEntry } from '../types';

export const FONT_SIZE_DEFAULT = 13;
export const FONT_SIZE_MIN = 9;
export const FONT_SIZE_MAX = 24;

export function clampFontSize(size: number): number {
  if (!Number.isFinite(size)) return FONT_SIZE_DEFAULT;
  return Math.min(FONT_SIZE_MAX, Math.max(FONT_SIZE_MIN, Math.round(size)));
}

export function setTheme(s: Snapshot, name: string): Snapshot {
  const themeName = themeByName(name).name;
  return s.app.themeName === themeName ? s : { ...s, app: { ...s.app, themeName } };
}

export function setSound(s: Snapshot, enabled: boolean): Snapshot {
  return s.app.soundNotificationsEnabled === enabled ? s : { ...s, app: { ...s.app, soundNotificationsEnabled: enabled } };
}

// Newest first, the oldest dropped beyond the limit.
export function addVoiceHistory(s: Snapshot, entry: VoiceHistoryEntry): Snapshot {
  return { ...s, app: { ...s.app, voiceHistory: [entry, ...s.app.voiceHistory].slice(0, VOICE_HISTORY_LIMIT) } };
}

export function clearVoiceHistory(s: Snapshot): Snapshot {
  return s.app.voiceHistory.length === 0 ? s : { ...s, app: { ...s.app, voiceHistory: [] } };
}

export function setVoiceHotkey(s: Snapshot, hotkey: HotkeyRecord): Snapshot {
  return { ...s, app: { ...s.app, kvVoiceHotkey: hotkey } };
}

export function setMemoryAutoSave(s: Snapshot, on: boolean): Snapshot {
  return s.app.memoryAutoSave === on ? s : { ...s, app: { ...s.app, memoryAutoSave: on } };
}

export function setFontSize(s: Snapshot, size: number): Snapshot {
  const fontSize = clampFontSize(size);
  return fontSize === s.ui.fontSize ? s : { ...s, ui: { ...s.ui, fontSize } };
}
