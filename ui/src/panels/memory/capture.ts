// The session capture: every workspace's panes condensed into its session note, its vault index and the
// project's memory file. It runs every 20 s and whenever the window loses focus, so it must not be felt:
// screens are read one pane per task, and the scanning runs in a worker.
import { memorySaveNote, memorySyncProject, memoryWriteIndex } from '../../bridge/commands';
import type { WorkspaceRecord } from '../../state/types';
import { captureTexts, type CaptureTexts, type CaptureTimes, type WorkspaceInput } from './logic/notes';
import { workspaceSlug } from '../../logic/workspaceSlug';
import { localDate, sessionFileName, sessionStamp } from './logic/text';

export interface CaptureSource {
  workspaces(): readonly WorkspaceRecord[];
  // The pane's live serialized screen and scrollback; undefined when it has none.
  liveBuffer(paneId: string): string | undefined;
}

export interface CaptureWriter {
  saveNote(slug: string, file: string, contents: string): Promise<unknown>;
  writeIndex(slug: string, contents: string): Promise<unknown>;
  syncProject(root: string, contents: string): Promise<unknown>;
}

export type Scanner = (workspace: WorkspaceInput, stamp: string, times: CaptureTimes) => Promise<CaptureTexts | null>;

export const coreWriter: CaptureWriter = {
  saveNote: memorySaveNote,
  writeIndex: memoryWriteIndex,
  syncProject: memorySyncProject,
};

// Each stretch of capture work on the page's thread is measured under this name (visible in the
// browser's performance tools and read by the benchmark).
export const CAPTURE_MEASURE = 'korvel memory capture';
// The capture of a page that is going away, done in one stretch.
export const LEAVING_CAPTURE_MEASURE = 'korvel memory capture (leaving)';

function measured<T>(work: () => T, name = CAPTURE_MEASURE): T {
  const start = performance.now();
  try {
    return work();
  } finally {
    try {
      performance.measure(name, { start, end: performance.now() });
    } catch {
      // no performance timeline here
    }
  }
}

// Lets other tasks run. A message, not a timer: a hidden page's timers wait a second or more, and the
// capture on hide must finish while the page is still there.
function nextTask(): Promise<void> {
  if (typeof MessageChannel === 'undefined') return Promise.resolve();
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

export function captureTimes(t: Date): CaptureTimes {
  return { saved: t.toLocaleString(), date: localDate(t) };
}

function safely<T>(read: () => T): T | undefined {
  try {
    return read();
  } catch {
    return undefined;
  }
}

export class SessionCapture {
  // The last session note written per workspace id, in this run.
  private readonly lastNote = new Map<string, string>();
  readonly stamp: string;

  constructor(
    private readonly source: CaptureSource,
    private readonly writer: CaptureWriter,
    private readonly scan: Scanner,
    startedAt: Date = new Date(),
  ) {
    this.stamp = sessionStamp(startedAt);
  }

  private paneText(paneId: string, saved: string | undefined): string | undefined {
    return safely(() => this.source.liveBuffer(paneId)) ?? saved;
  }

  // One workspace's panes, read now.
  private gather(workspace: WorkspaceRecord): WorkspaceInput {
    const panes = [];
    for (const terminal of workspace.terminals) {
      const buffer = this.paneText(terminal.id, terminal.savedBuffer);
      if (buffer) panes.push({ title: terminal.title, kind: terminal.kind, buffer });
    }
    return { name: workspace.name, cwd: workspace.cwd, panes };
  }

  // The same, one pane per task.
  private async gatherSliced(workspace: WorkspaceRecord): Promise<WorkspaceInput> {
    const panes = [];
    for (const terminal of workspace.terminals) {
      const buffer = measured(() => this.paneText(terminal.id, terminal.savedBuffer));
      if (buffer) panes.push({ title: terminal.title, kind: terminal.kind, buffer });
      await nextTask();
    }
    return { name: workspace.name, cwd: workspace.cwd, panes };
  }

  private async write(id: string, input: WorkspaceInput, times: CaptureTimes, scan: Scanner, leaving = false): Promise<void> {
    if (input.panes.length === 0) return;
    let texts: CaptureTexts | null;
    try {
      texts = await measured(() => scan(input, this.stamp, times));
    } catch {
      return;
    }
    if (!texts || this.lastNote.get(id) === texts.note) return;
    this.lastNote.set(id, texts.note);
    const slug = workspaceSlug(input.name);
    const calls: (() => Promise<unknown>)[] = [
      () => this.writer.saveNote(slug, sessionFileName(this.stamp), texts.note),
      () => this.writer.writeIndex(slug, texts.index),
    ];
    if (input.cwd) calls.push(() => this.writer.syncProject(input.cwd, texts.project));
    // Failures are dropped: the next call and the next capture go on. A page that is going away sends all
    // three at once, since it may not live to see an answer.
    if (leaving) await Promise.all(calls.map((call) => call().catch(() => undefined)));
    else
      for (const call of calls) {
        // Each write in a task of its own: encoding a large note is the longest stretch of a capture, and
        // it should not add to the one that received the texts.
        await nextTask();
        await measured(call).catch(() => undefined);
      }
  }

  // Every workspace, one after another.
  async captureAll(now: Date = new Date()): Promise<void> {
    const times = captureTimes(now);
    for (const workspace of [...this.source.workspaces()]) {
      const input = await this.gatherSliced(workspace);
      await this.write(workspace.id, input, times, this.scan);
    }
  }

  // For a workspace about to close: its panes are read before they go, the rest follows.
  captureWorkspaceNow(workspace: WorkspaceRecord, now: Date = new Date()): Promise<void> {
    const input = this.gather(workspace);
    return this.write(workspace.id, input, captureTimes(now), this.scan);
  }

  // For a page that is going away: everything read at once, the writes sent before this returns.
  captureAllNow(now: Date = new Date()): Promise<void> {
    const times = captureTimes(now);
    const jobs = measured(
      () =>
        this.source.workspaces().map((workspace) => {
          const input = this.gather(workspace);
          const texts = input.panes.length ? captureTexts(input, this.stamp, times) : null;
          return { id: workspace.id, input, texts };
        }),
      LEAVING_CAPTURE_MEASURE,
    );
    return Promise.all(jobs.map(({ id, input, texts }) => this.write(id, input, times, () => Promise.resolve(texts), true))).then(() => undefined);
  }
}

// Scanning on the page's own thread: for tests, pages without workers, and the capture of a page that is
// going away (a worker's answer would come too late).
export const scanHere: Scanner = (workspace, stamp, times) => Promise.resolve(captureTexts(workspace, stamp, times));
