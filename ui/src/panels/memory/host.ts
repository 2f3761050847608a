// What the memory page needs from the frame. In the main window it is the store; in a window of its own the
// page asks the main window through events (the capture and the sending run there, where the panes live).
import { useCallback, useEffect, useState } from 'react';
import {
  memoryDelete,
  memoryListAll,
  memoryRead,
  memorySaveNote,
  onActiveContext,
  requestContext,
  requestMemoryCapture,
  sendNoteToAgent,
  type NoteSummary,
} from '../../bridge/commands';
import { readStoredState } from '../../state/persist';
import { store, useStore } from '../../state/store';
import { workspaceSlug } from '../../logic/workspaceSlug';
import { agentTargets, sendToAgent, type AgentTarget } from './agents';
import { captureNow } from './triggers';

export interface MemoryHost {
  // The active workspace's vault folder; "workspace" with none.
  slug: string;
  targets: AgentTarget[];
  autoSave: boolean;
  // A pop-out shows the stored setting and cannot change it: the main window owns the stored record.
  autoSaveChangeable: boolean;
  setAutoSave(on: boolean): void;
  capture(): Promise<void>;
  send(text: string, targetId: string | null): Promise<boolean>;
}

const activeName = (s: ReturnType<typeof store.getSnapshot>) =>
  s.app.workspaces.find((w) => w.id === s.app.activeWorkspaceId)?.name ?? null;

export function useMainWindowHost(): MemoryHost {
  const name = useStore(activeName);
  const targets = useStore(agentTargets);
  const autoSave = useStore((s) => s.app.memoryAutoSave);
  return {
    slug: name === null ? 'workspace' : workspaceSlug(name),
    targets,
    autoSave,
    autoSaveChangeable: true,
    setAutoSave: (on) => store.setMemoryAutoSave(on),
    capture: () => captureNow(store),
    send: (text, targetId) => Promise.resolve(sendToAgent(store, text, targetId)),
  };
}

function storedAutoSave(): boolean {
  try {
    return readStoredState(window.localStorage)?.memoryAutoSave === true;
  } catch {
    return false;
  }
}

export function usePopOutHost(): MemoryHost {
  const [context, setContext] = useState<{ slug: string; targets: AgentTarget[] }>({ slug: 'workspace', targets: [] });
  // Read from the stored record, not the store: a pop-out never starts the store, since any change to it would
  // be saved over the main window's record.
  const [autoSave] = useState(storedAutoSave);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    onActiveContext((active) => setContext({ slug: active.slug || 'workspace', targets: active.terminals ?? [] }))
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)))
      .catch(() => undefined);
    requestContext().catch(() => undefined);
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  const send = useCallback(async (text: string, targetId: string | null) => {
    if (!text.trim() || context.targets.length === 0) return false;
    return sendNoteToAgent({ text: text.trim(), targetId }).then(
      () => true,
      () => false,
    );
  }, [context.targets.length]);
  return {
    ...context,
    autoSave,
    autoSaveChangeable: false,
    setAutoSave: () => undefined,
    capture: () => requestMemoryCapture().then(() => undefined, () => undefined),
    send,
  };
}

// The vault calls as the page uses them: errors give the same results as "nothing there".
export const vault = {
  list: (): Promise<NoteSummary[]> => memoryListAll().then((notes) => (Array.isArray(notes) ? notes : []), () => []),
  read: (workspace: string, file: string): Promise<string> => memoryRead(workspace, file).then((text) => (typeof text === 'string' ? text : ''), () => ''),
  save: (workspace: string, file: string, contents: string): Promise<boolean> =>
    memorySaveNote(workspace, file, contents).then(
      () => true,
      () => false,
    ),
  remove: (workspace: string, file: string): Promise<boolean> =>
    memoryDelete(workspace, file).then(
      () => true,
      () => false,
    ),
};
