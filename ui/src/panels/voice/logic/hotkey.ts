// The push-to-talk hotkey: matching key events against it, and building a new one from a captured key down.
// DOM-free: the events are read through the few fields used here.
import type { HotkeyRecord } from '../../../state/types';

export interface KeyFields {
  code: string;
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat?: boolean;
}

// Exact modifiers: Ctrl+Shift+M is not Ctrl+Shift+Alt+M, nor Ctrl+M.
export function matchesHotkey(hotkey: HotkeyRecord, event: KeyFields): boolean {
  return (
    event.code === hotkey.code &&
    event.ctrlKey === hotkey.ctrl &&
    event.shiftKey === hotkey.shift &&
    event.altKey === hotkey.alt &&
    event.metaKey === hotkey.meta
  );
}

// The modifier flag a key releases, by its code or, where the code is missing, its key name.
function releasedModifier(event: Pick<KeyFields, 'code' | 'key'>): 'ctrl' | 'shift' | 'alt' | 'meta' | null {
  const name = event.code.replace(/(Left|Right)$/, '') || event.key;
  switch (name) {
    case 'Control':
      return 'ctrl';
    case 'Shift':
      return 'shift';
    case 'Alt':
    case 'AltGraph':
      return 'alt';
    case 'Meta':
    case 'OS':
      return 'meta';
    default:
      return null;
  }
}

// A key up that ends a held hotkey: the hotkey's own key, or a modifier the hotkey uses.
export function endsHotkey(hotkey: HotkeyRecord, event: Pick<KeyFields, 'code' | 'key'>): boolean {
  if (event.code === hotkey.code) return true;
  const modifier = releasedModifier(event);
  return modifier !== null && hotkey[modifier];
}

export type KeyDownAction = 'ignore' | 'swallow' | 'start';

// What a key down does while the hotkey is `held` or not: a match is always swallowed, so the pane never sees
// the combination; only a fresh press starts a dictation.
export function keyDownAction(hotkey: HotkeyRecord, event: KeyFields, held: boolean): KeyDownAction {
  if (!matchesHotkey(hotkey, event)) return 'ignore';
  return event.repeat || held ? 'swallow' : 'start';
}

function keyName(code: string, key: string): string {
  let match = /^Digit(\d)$/.exec(code);
  if (match) return match[1];
  match = /^Numpad(.+)$/.exec(code);
  if (match) return `Num ${match[1]}`;
  match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1].toUpperCase();
  if (code === 'Space' || key === ' ') return 'Space';
  if ([...key].length === 1) return key.toUpperCase();
  return key || code;
}

const MODIFIERS: { flag: 'ctrl' | 'shift' | 'alt' | 'meta'; label: string; field: 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' }[] = [
  { flag: 'ctrl', label: 'Ctrl', field: 'ctrlKey' },
  { flag: 'shift', label: 'Shift', field: 'shiftKey' },
  { flag: 'alt', label: 'Alt', field: 'altKey' },
  { flag: 'meta', label: 'Meta', field: 'metaKey' },
];

// The hotkey a captured key down makes, or null for a key down that cannot be one (no code, or a key the
// keyboard layout does not identify) or does not end the combination: a modifier pressed on its own is
// waited past, since every combination starts with one.
export function captureHotkey(event: KeyFields): HotkeyRecord | null {
  if (!event.code || event.key === 'Unidentified') return null;
  if (releasedModifier(event)) return null;
  const flags = { ctrl: false, shift: false, alt: false, meta: false };
  const parts: string[] = [];
  for (const modifier of MODIFIERS) {
    flags[modifier.flag] = event[modifier.field];
    if (event[modifier.field]) parts.push(modifier.label);
  }
  parts.push(keyName(event.code, event.key));
  return { code: event.code, key: event.key || event.code, label: parts.join(' + '), ...flags };
}
