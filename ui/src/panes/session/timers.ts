// One-shot timers of a pane that all end with it.
export class Timers {
  private readonly pending = new Set<ReturnType<typeof setTimeout>>();

  // `run` is skipped when `alive` says the pane is gone by then.
  constructor(private readonly alive: () => boolean) {}

  later(ms: number, run: () => void): void {
    const timer = setTimeout(() => {
      this.pending.delete(timer);
      if (this.alive()) run();
    }, ms);
    this.pending.add(timer);
  }

  clear(): void {
    for (const timer of this.pending) clearTimeout(timer);
    this.pending.clear();
  }
}

// A timer re-armed by every event but kept as one timer and a deadline, so that a flood of events costs no
// timer churn: `elapsed` runs once `ms` have passed since the last `restart`.
export class Deadline {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private until = 0;

  constructor(
    private readonly ms: number,
    private readonly elapsed: () => void,
  ) {}

  get armed(): boolean {
    return this.timer !== null;
  }

  restart(): void {
    this.until = Date.now() + this.ms;
    if (this.timer === null) this.timer = setTimeout(() => this.check(), this.ms);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private check(): void {
    const now = Date.now();
    if (now < this.until) {
      this.timer = setTimeout(() => this.check(), this.until - now);
      return;
    }
    this.timer = null;
    this.elapsed();
  }
}
