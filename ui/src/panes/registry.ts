// The live panes by session id. A view releases its pane on unmount but the pane is disposed only a moment
// later, so a view that mounts again at once (React's strict mode, a pane moved to another host) takes the
// same widget and session back instead of starting a second one under the same id.
// Only types of the session here: the frame reads screens through this file, and must not pull xterm.js into
// the page's first script with it.
import type { TerminalRecord } from '../state/types';
import type { SessionSettings, TerminalSession } from './TerminalSession';

const sessions = new Map<string, TerminalSession>();
const pendingDisposal = new Map<string, ReturnType<typeof setTimeout>>();

export function acquireSession(
  record: TerminalRecord,
  settings: SessionSettings,
  create: (record: TerminalRecord, settings: SessionSettings) => TerminalSession,
): TerminalSession {
  const pending = pendingDisposal.get(record.id);
  if (pending !== undefined) {
    clearTimeout(pending);
    pendingDisposal.delete(record.id);
  }
  let session = sessions.get(record.id);
  if (!session || session.isDisposed) {
    session = create(record, settings);
    sessions.set(record.id, session);
  } else {
    session.setCallbacks(settings.callbacks);
  }
  return session;
}

export function releaseSession(id: string): void {
  if (!sessions.has(id) || pendingDisposal.has(id)) return;
  pendingDisposal.set(
    id,
    setTimeout(() => {
      pendingDisposal.delete(id);
      const session = sessions.get(id);
      sessions.delete(id);
      session?.dispose();
    }, 0),
  );
}

export function sessionById(id: string): TerminalSession | undefined {
  const session = sessions.get(id);
  return session && !session.isDisposed ? session : undefined;
}

// The screen and the last 1,000 lines of scrollback of a pane; undefined when none or blank.
export function serializedBuffer(paneId: string): string | undefined {
  return sessionById(paneId)?.serializedBuffer();
}

// Types text into a pane as if pasted (no Enter). False when the pane is unknown.
export function insertIntoPane(paneId: string, text: string): boolean {
  const session = sessionById(paneId);
  if (!session) return false;
  session.insert(text);
  return true;
}
