import { describe, expect, it } from 'vitest';
import type { SttStatus } from '../../../bridge/commands/voiceStatus';
import { normaliseHotkey } from '../../../state/persist';
import type { HotkeyRecord } from '../../../state/types';
import { Dictation, NO_PANE_AT_DELIVERY_TEXT, NO_PANE_TEXT, type DictationCalls } from './dictation';
import { EngineStatusStore, INSTALLING_TEXT } from './engineStatus';
import { captureHotkey, endsHotkey, keyDownAction, type KeyFields } from './hotkey';

const DEFAULT: HotkeyRecord = { code: 'KeyM', key: 'm', label: 'Ctrl + Shift + M', ctrl: true, shift: true, alt: false, meta: false };

function key(code: string, keyName: string, mods = '', repeat = false): KeyFields {
  return { code, key: keyName, ctrlKey: mods.includes('c'), shiftKey: mods.includes('s'), altKey: mods.includes('a'), metaKey: mods.includes('m'), repeat };
}

const READY: SttStatus = { available: true, enginePath: '/e', modelPath: '/m', message: 'Local STT ready.' };
const MISSING: SttStatus = { available: false, enginePath: null, modelPath: null, message: 'Local STT engine not found.' };

// A promise settled from the test, to hold a call open while something else happens.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

const tick = () => new Promise((done) => setTimeout(done, 0));

describe('hotkey matching', () => {
  it.each([
    ['the exact combination starts', key('KeyM', 'M', 'cs'), false, 'start'],
    ['an auto-repeat is swallowed and starts nothing', key('KeyM', 'M', 'cs', true), false, 'swallow'],
    ['a second key down while held is swallowed', key('KeyM', 'M', 'cs'), true, 'swallow'],
    ['an extra modifier does not match', key('KeyM', 'M', 'csa'), false, 'ignore'],
    ['a missing modifier does not match', key('KeyM', 'm', 'c'), false, 'ignore'],
    ['another key does not match', key('KeyN', 'N', 'cs'), false, 'ignore'],
  ] as const)('%s', (_name, event, held, action) => {
    expect(keyDownAction(DEFAULT, event, held)).toBe(action);
  });

  it.each([
    ['the hotkey key', 'KeyM', 'm', true],
    ['releasing Shift first', 'ShiftLeft', 'Shift', true],
    ['releasing the right Control', 'ControlRight', 'Control', true],
    ['releasing Alt, which the hotkey does not use', 'AltLeft', 'Alt', false],
    ['another key', 'KeyA', 'a', false],
  ] as const)('key up of %s ends it: %s', (_name, code, keyName, ends) => {
    expect(endsHotkey(DEFAULT, { code, key: keyName })).toBe(ends);
  });
});

describe('capturing a hotkey', () => {
  it.each([
    ['Ctrl+Alt+5', key('Digit5', '5', 'ca'), 'Ctrl + Alt + 5'],
    ['the keypad 5', key('Numpad5', '5'), 'Num 5'],
    ['Space with Ctrl', key('Space', ' ', 'c'), 'Ctrl + Space'],
    ['a letter with Shift and Meta', key('KeyQ', 'Q', 'sm'), 'Shift + Meta + Q'],
    ['a punctuation key', key('Slash', '/', 'a'), 'Alt + /'],
    ['a named key', key('F8', 'F8'), 'F8'],
  ] as const)('%s', (_name, event, label) => {
    expect(captureHotkey(event)?.label).toBe(label);
  });

  it('keeps the code, key and flags of the press', () => {
    expect(captureHotkey(key('Digit5', '5', 'ca'))).toEqual({
      code: 'Digit5', key: '5', label: 'Ctrl + Alt + 5', ctrl: true, shift: false, alt: true, meta: false,
    });
  });

  it.each([
    ['an unidentified key', key('IntlRo', 'Unidentified')],
    ['a key without a code', key('', 'a')],
    ['a modifier, which waits for the rest of the combination', key('ControlLeft', 'Control', 'c')],
    ['AltGraph', key('AltRight', 'AltGraph', 'ca')],
  ])('refuses %s', (_name, event) => {
    expect(captureHotkey(event)).toBeNull();
  });
});

describe('stored hotkey', () => {
  it.each([
    ['nothing stored', undefined, DEFAULT],
    ['no label', { code: 'KeyK', ctrl: true }, DEFAULT],
    ['no code', { label: 'Alt + K', alt: true }, DEFAULT],
    ['truthy flags and no key', { code: 'KeyK', label: 'Alt + K', alt: 1, ctrl: 0 }, { code: 'KeyK', key: 'KeyK', label: 'Alt + K', ctrl: false, shift: false, alt: true, meta: false }],
    ['a whole record', { ...DEFAULT, code: 'F8', key: 'F8', label: 'F8', ctrl: false, shift: false }, { ...DEFAULT, code: 'F8', key: 'F8', label: 'F8', ctrl: false, shift: false }],
  ])('%s', (_name, stored, expected) => {
    expect(normaliseHotkey(stored)).toEqual(expected);
  });
});

describe('engine status store', () => {
  it('asks the core once for every subscriber, and again once the answer is in', async () => {
    const answer = deferred<SttStatus>();
    let calls = 0;
    const engine = new EngineStatusStore({ status: () => (calls++, answer.promise), install: () => Promise.reject(new Error('no')) });
    let seenA = 0;
    let seenB = 0;
    engine.subscribe(() => seenA++);
    engine.subscribe(() => seenB++);
    const shared = engine.refresh();
    expect(calls).toBe(1);
    answer.resolve(MISSING);
    expect(await shared).toBe(MISSING);
    expect(engine.get()).toMatchObject({ status: MISSING, checked: true, error: '' });
    expect([seenA, seenB]).toEqual([1, 1]);
    await engine.refresh();
    expect(calls).toBe(2);
  });

  it('keeps the error while unavailable, clears it once available, and reports a failed query', async () => {
    const answers: (SttStatus | Error)[] = [new Error('Bridge down'), MISSING, READY];
    const engine = new EngineStatusStore({
      status: () => {
        const next = answers.shift()!;
        return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
      },
      install: () => Promise.reject(new Error('no')),
    });
    expect(await engine.refresh()).toBeNull();
    expect(engine.get()).toMatchObject({ checked: true, error: 'Bridge down' });
    await engine.refresh();
    expect(engine.get().error).toBe('Bridge down');
    await engine.refresh();
    expect(engine.get().error).toBe('');
  });

  it.each([
    ['succeeds', READY, { installing: false, error: '', status: READY }],
    ['ends unavailable', { ...MISSING, message: 'Model download failed.' }, { installing: false, error: 'Model download failed.' }],
    ['fails', new Error('Installing the local STT engine failed: disk full'), { installing: false, error: 'Installing the local STT engine failed: disk full' }],
  ])('install that %s', async (_name, answer, after) => {
    const result = deferred<SttStatus>();
    let installs = 0;
    const engine = new EngineStatusStore({ status: () => Promise.resolve(MISSING), install: () => (installs++, result.promise) });
    const running = engine.install();
    expect(engine.get()).toMatchObject({ installing: true, error: INSTALLING_TEXT });
    void engine.install();
    expect(installs).toBe(1);
    if (answer instanceof Error) result.reject(answer);
    else result.resolve(answer as SttStatus);
    await running;
    expect(engine.get()).toMatchObject(after);
  });
});

function rig(overrides: Partial<DictationCalls> = {}) {
  const log: string[] = [];
  const delivered: string[] = [];
  const calls: DictationCalls = {
    activePane: () => 'pane-1',
    status: async () => (log.push('status'), READY),
    startRecording: async () => log.push('start'),
    stopAndTranscribe: async () => (log.push('stop'), '  hello there \n'),
    deliver: (text) => (delivered.push(text), true),
    setMenuOpen: (open) => log.push(open ? 'menu open' : 'menu closed'),
    ...overrides,
  };
  return { dictation: new Dictation(calls), log, delivered };
}

describe('dictation', () => {
  it('records on press and delivers the trimmed text on release, leaving the menu closed from the hotkey', async () => {
    const { dictation, log, delivered } = rig();
    await dictation.start(false);
    expect(dictation.get()).toMatchObject({ phase: 'recording', target: 'pane-1', menuOpen: false });
    await dictation.release();
    expect(log).toEqual(['status', 'start', 'stop']);
    expect(delivered).toEqual(['hello there']);
    expect(dictation.get()).toMatchObject({ phase: 'idle', target: null, error: '' });
  });

  it('the talk button keeps the menu open through the dictation', async () => {
    const { dictation } = rig();
    await dictation.start(true);
    expect(dictation.get().menuOpen).toBe(true);
    dictation.menuChanged(false);
    await dictation.release();
    expect(dictation.get().menuOpen).toBe(true);
  });

  it('a tap shorter than the start still transcribes, once recording has started', async () => {
    const started = deferred<null>();
    const { dictation, log, delivered } = rig({ startRecording: () => (log.push('start'), started.promise) });
    const starting = dictation.start(false);
    await tick();
    await dictation.release();
    expect(log).toEqual(['status', 'start']);
    started.resolve(null);
    await starting;
    expect(log).toEqual(['status', 'start', 'stop']);
    expect(delivered).toEqual(['hello there']);
    expect(dictation.get().phase).toBe('idle');
  });

  it('a release during the status query is also kept', async () => {
    const status = deferred<SttStatus>();
    const { dictation, delivered } = rig({ status: () => status.promise });
    const starting = dictation.start(false);
    await dictation.release();
    status.resolve(READY);
    await starting;
    expect(delivered).toEqual(['hello there']);
  });

  it('a press while not idle is ignored, and a stray release does nothing', async () => {
    const { dictation, log } = rig();
    await dictation.release();
    await dictation.start(false);
    await dictation.start(false);
    expect(log).toEqual(['status', 'start']);
  });

  it.each([
    ['no active pane', { activePane: () => null }, NO_PANE_TEXT],
    ['the engine missing', { status: async () => MISSING }, MISSING.message],
    ['no input device', { startRecording: () => Promise.reject('No input device available') }, 'No input device available'],
  ] as const)('start with %s opens the menu with its text', async (_name, overrides, error) => {
    const { dictation, log } = rig(overrides as Partial<DictationCalls>);
    await dictation.start(false);
    expect(dictation.get()).toMatchObject({ phase: 'idle', target: null, menuOpen: true, error });
    expect(log).not.toContain('stop');
    // Nothing is left pending: the next release after a failed start stops nothing.
    await dictation.release();
    expect(log).not.toContain('stop');
  });

  it.each([
    ['a failed transcription shows its text', { stopAndTranscribe: (): Promise<string> => Promise.reject(new Error('No speech was recognized.')) }, 'No speech was recognized.'],
    ['an empty transcription inserts nothing', { stopAndTranscribe: async (): Promise<string> => '   ' }, ''],
    ['no pane at delivery', { deliver: () => false }, NO_PANE_AT_DELIVERY_TEXT],
  ] as const)('%s', async (_name, overrides, error) => {
    const { dictation, delivered } = rig(overrides as Partial<DictationCalls>);
    await dictation.start(false);
    await dictation.release();
    expect(dictation.get()).toMatchObject({ phase: 'idle', target: null, error });
    if (!('deliver' in overrides)) expect(delivered).toEqual([]);
  });
});
