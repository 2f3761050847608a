// When the capture runs: every 20 s while a workspace exists, when the window loses focus, when the page is
// hidden or goes, before a workspace closes and before the window closes; all only while memory auto-save is
// on. "Save session" and a pop-out's request run it whatever the setting.
import { onMemoryCaptureRequested, onNoteSentToAgent } from '../../bridge/commands';
import { serializedBuffer } from '../../panes';
import type { Store } from '../../state/store';
import type { WorkspaceRecord } from '../../state/types';
import { SessionCapture, coreWriter } from './capture';
import { workerScanner } from './scanner';
import { sendToAgent } from './agents';

export const CAPTURE_INTERVAL_MS = 20_000;
// Two leaving events (beforeunload, then pagehide) make one capture.
const LEAVING_REPEAT_MS = 1_000;

let current: SessionCapture | null = null;

function create(store: Store): SessionCapture {
  return new SessionCapture({ workspaces: () => store.app.workspaces, liveBuffer: serializedBuffer }, coreWriter, workerScanner());
}

// The capture of this page; the memory page's "Save session" uses it.
export function sessionCapture(store: Store): SessionCapture {
  current ??= create(store);
  return current;
}

export function captureNow(store: Store): Promise<void> {
  return sessionCapture(store).captureAll().catch(() => undefined);
}

export interface MemoryCaptureHooks {
  // Before a workspace's panes go.
  beforeWorkspaceClose(workspace: WorkspaceRecord): void;
  // Before the window closes; the caller bounds the wait.
  beforeWindowClose(): Promise<void>;
  dispose(): void;
}

export function installMemoryCapture(store: Store): MemoryCaptureHooks {
  const capture = sessionCapture(store);
  const autoSave = () => store.app.memoryAutoSave;
  const run = () => {
    if (autoSave() && store.app.workspaces.length > 0) capture.captureAll().catch(() => undefined);
  };

  const timer = window.setInterval(run, CAPTURE_INTERVAL_MS);
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') run();
  };
  let leftAt = -Infinity;
  const onLeave = () => {
    const now = Date.now();
    if (!autoSave() || now - leftAt < LEAVING_REPEAT_MS) return;
    leftAt = now;
    capture.captureAllNow().catch(() => undefined);
  };
  window.addEventListener('blur', run);
  document.addEventListener('visibilitychange', onVisibility);
  window.addEventListener('beforeunload', onLeave);
  window.addEventListener('pagehide', onLeave);

  // A pop-out window asks the main window to capture or to send a note into a pane.
  const unlisten: (() => void)[] = [];
  let disposed = false;
  const keep = (pending: Promise<() => void>) =>
    pending.then((stop) => (disposed ? stop() : unlisten.push(stop))).catch(() => undefined);
  keep(onMemoryCaptureRequested(() => void capture.captureAll().catch(() => undefined)));
  keep(onNoteSentToAgent((message) => void sendToAgent(store, message.text, message.targetId)));

  return {
    beforeWorkspaceClose(workspace) {
      if (autoSave()) capture.captureWorkspaceNow(workspace).catch(() => undefined);
    },
    beforeWindowClose() {
      return autoSave() ? capture.captureAll().catch(() => undefined) : Promise.resolve();
    },
    dispose() {
      disposed = true;
      window.clearInterval(timer);
      window.removeEventListener('blur', run);
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('beforeunload', onLeave);
      window.removeEventListener('pagehide', onLeave);
      for (const stop of unlisten) stop();
    },
  };
}
