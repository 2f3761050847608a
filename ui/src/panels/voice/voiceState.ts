// Dictation for the whole page: one engine status store, one dictation, and the hotkey, which works whether
// the menu is open or not. The menu view, the toolbar and the panes' indicators all read this.
import { useSyncExternalStore } from 'react';
import { idSuffix } from '../../agents/catalogue';
import { voiceInstallLocalStt, voiceStartRecording, voiceStatus, voiceStopAndTranscribe } from '../../bridge/commands';
import type { Store } from '../../state/store';
import { store } from '../../state/store';
import type { AppState } from '../../state/types';
import { Dictation, type DictationState } from './logic/dictation';
import { EngineStatusStore, type EngineState } from './logic/engineStatus';
import { captureHotkey, endsHotkey, keyDownAction } from './logic/hotkey';

export const CAPTURE_ATTRIBUTE = 'data-kvvoice-hotkey-capture';

export const engine = new EngineStatusStore({ status: voiceStatus, install: voiceInstallLocalStt });

function activePaneOf(app: AppState): { workspaceId: string; paneId: string } | null {
  const workspace = app.workspaces.find((w) => w.id === app.activeWorkspaceId);
  const paneId = workspace?.activeTerminalId;
  return workspace && paneId && workspace.terminals.some((t) => t.id === paneId) ? { workspaceId: workspace.id, paneId } : null;
}

// Inserts the text into the active pane (taken now, not when the dictation began) without Enter, and puts it
// at the front of the history. False when there is no active pane.
export function deliverText(text: string, target: Store = store): boolean {
  const trimmed = text.trim();
  if (!trimmed) return true;
  const active = activePaneOf(target.app);
  if (!active) return false;
  const now = Date.now();
  const workspace = target.app.workspaces.find((w) => w.id === active.workspaceId)!;
  const pane = workspace.terminals.find((t) => t.id === active.paneId)!;
  target.addVoiceHistory({
    id: `voice-${idSuffix(now)}`,
    text: trimmed,
    workspaceName: workspace.name,
    terminalTitle: pane.title,
    createdAt: now,
  });
  const pasteId = `voice-paste-${idSuffix(now)}`;
  target.setApp((app) => ({
    ...app,
    workspaces: app.workspaces.map((w) =>
      w.id !== workspace.id
        ? w
        : {
            ...w,
            terminals: w.terminals.map((t) =>
              t.id === pane.id ? { ...t, queuedPasteInput: trimmed, queuedPasteInputId: pasteId, exited: false, exitCode: null } : t,
            ),
          },
    ),
  }));
  return true;
}

export const dictation = new Dictation({
  activePane: () => activePaneOf(store.app)?.paneId ?? null,
  status: async () => {
    const status = await engine.refresh();
    if (!status) throw new Error(engine.get().error);
    return status;
  },
  startRecording: voiceStartRecording,
  stopAndTranscribe: voiceStopAndTranscribe,
  deliver: (text) => deliverText(text),
  setMenuOpen: (open) => store.setPanelOpen('voice', open),
});

// Pasting a history entry again goes through the same delivery, and so adds an entry of its own.
export function pasteAgain(text: string): void {
  dictation.setError(deliverText(text) ? '' : 'KVvoice needs an active terminal.');
}

// The menu's hotkey button, while it waits for the next key.
let capturing = false;
const captureListeners = new Set<() => void>();

function setCapturing(on: boolean): void {
  if (capturing === on) return;
  capturing = on;
  for (const listener of [...captureListeners]) listener();
}

export function startCapture(): void {
  setCapturing(true);
}

export function stopCapture(): void {
  setCapturing(false);
}

export function useCapturing(): boolean {
  return useSyncExternalStore(
    (listener) => {
      captureListeners.add(listener);
      return () => captureListeners.delete(listener);
    },
    () => capturing,
  );
}

export function useDictation(): DictationState {
  return useSyncExternalStore(dictation.subscribe, dictation.get);
}

export function useEngine(): EngineState {
  return useSyncExternalStore(engine.subscribe, engine.get);
}

const onCaptureTarget = (event: Event) => event.target instanceof Element && event.target.hasAttribute(CAPTURE_ATTRIBUTE);

// Listens on the window in the capture phase, installed before every other handler, so a pane, a dialog or
// a shortcut never sees the hotkey. Returns the uninstaller.
export function installVoice(target: Store = store): () => void {
  let held = false;
  const keyDown = (event: KeyboardEvent) => {
    if (onCaptureTarget(event)) {
      if (!capturing) return;
      const hotkey = captureHotkey(event);
      if (!hotkey) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      target.setVoiceHotkey(hotkey);
      setCapturing(false);
      return;
    }
    const action = keyDownAction(target.app.kvVoiceHotkey, event, held);
    if (action === 'ignore') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (action === 'start') {
      held = true;
      void dictation.start(false);
    }
  };
  const keyUp = (event: KeyboardEvent) => {
    if (!held || onCaptureTarget(event) || !endsHotkey(target.app.kvVoiceHotkey, event)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    held = false;
    void dictation.release();
  };
  // A window that loses focus never sees the key up: end the recording rather than record on.
  const blur = () => {
    if (!held) return;
    held = false;
    void dictation.release();
  };
  // The menu opens and closes from the toolbar and clicks outside too.
  const unsubscribe = target.subscribe(() => dictation.menuChanged(target.isPanelOpen('voice')));
  window.addEventListener('keydown', keyDown, true);
  window.addEventListener('keyup', keyUp, true);
  window.addEventListener('blur', blur);
  return () => {
    window.removeEventListener('blur', blur);
    unsubscribe();
    window.removeEventListener('keydown', keyDown, true);
    window.removeEventListener('keyup', keyUp, true);
  };
}
