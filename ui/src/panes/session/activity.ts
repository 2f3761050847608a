// Watching a pane's activity: busy while output flows, and the verdicts of the command the user typed and
// of the task prompt sent to an agent, decided by the trackers once the output has been quiet a while.
import { LineEditor } from '../../logic/lineEditor';
import { QUIET_MS, commandFinished, exitVerdict, feedTracker, newTracker, recheckAfter, taskVerdict, type Tracker } from '../../logic/trackers';
import type { PaneCallbacks } from '../types';
import { Deadline } from './timers';

const BUSY_MS = 1_000;

export class Activity {
  private readonly lineEditor = new LineEditor();
  private command: Tracker | null = null;
  private task: Tracker | null = null;
  private readonly quiet = new Deadline(QUIET_MS, () => this.quietElapsed());
  private readonly busyFor = new Deadline(BUSY_MS, () => this.setBusy(false));
  private busy = false;
  private recheck: ReturnType<typeof setTimeout> | null = null;
  private readonly busyListeners = new Set<(busy: boolean) => void>();

  constructor(
    private readonly id: string,
    private readonly callbacks: () => PaneCallbacks,
    private readonly disposed: () => boolean,
  ) {}

  onBusy(listener: (busy: boolean) => void): () => void {
    this.busyListeners.add(listener);
    listener(this.busy);
    return () => this.busyListeners.delete(listener);
  }

  // Enter starts a command to watch; Ctrl+C forgets it.
  followTyping(data: string): void {
    const event = this.lineEditor.feed(data);
    if (event.interrupted) this.command = null;
    if (event.entered) this.command = newTracker(Date.now());
  }

  startTask(taskId?: string): void {
    this.task = newTracker(Date.now(), taskId);
  }

  markBusy(): void {
    this.busyFor.restart();
    this.setBusy(true);
  }

  // Whether output still matters to a verdict; plain text is only made when something reads it.
  get watching(): boolean {
    return Boolean((this.task && !this.task.reported) || (this.command && !this.command.reported));
  }

  // A running task takes the output; the typed command only when there is none.
  feed(plain: string): void {
    const task = this.task && !this.task.reported ? this.task : null;
    const command = !task && this.command && !this.command.reported ? this.command : null;
    if (task) feedTracker(task, plain);
    if (command) feedTracker(command, plain);
    if (task || command) {
      this.cancelRecheck();
      this.quiet.restart();
    }
  }

  private cancelRecheck(): void {
    if (this.recheck !== null) clearTimeout(this.recheck);
    this.recheck = null;
  }

  private quietElapsed(): void {
    if (this.disposed()) return;
    const now = Date.now();
    const task = this.task;
    if (task && !task.reported) {
      const verdict = taskVerdict(task, now);
      if (verdict) {
        task.reported = true;
        this.callbacks().onTaskStatus(this.id, verdict, task.taskId);
      }
    }
    const command = this.command;
    if (command && commandFinished(command, now)) {
      command.reported = true;
      this.callbacks().onCommandComplete(this.id);
    }
    const waits = [task, command].map((tracker) => (tracker ? recheckAfter(tracker, now) : null)).filter((ms) => ms !== null);
    if (waits.length > 0) {
      this.cancelRecheck();
      this.recheck = setTimeout(() => {
        this.recheck = null;
        this.quietElapsed();
      }, Math.min(...waits));
    }
  }

  // The session ended (or never started): the running task gets its verdict from the exit code.
  endTask(code: number | null): void {
    const task = this.task;
    if (task && !task.reported) {
      task.reported = true;
      this.callbacks().onTaskStatus(this.id, exitVerdict(code), task.taskId);
    }
  }

  // The session exited: nothing more to watch.
  ended(): void {
    this.command = null;
    this.busyFor.cancel();
    this.setBusy(false);
  }

  private setBusy(busy: boolean): void {
    if (this.busy === busy) return;
    this.busy = busy;
    for (const listener of this.busyListeners) listener(busy);
    if (!this.disposed() || !busy) this.callbacks().onBusyChange(this.id, busy);
  }

  dispose(): void {
    this.quiet.cancel();
    this.cancelRecheck();
    this.busyFor.cancel();
    this.task = null;
    this.command = null;
    this.busyListeners.clear();
    if (this.busy) {
      this.busy = false;
      this.callbacks().onBusyChange(this.id, false);
    }
  }
}
