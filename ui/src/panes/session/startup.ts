// What a pane types by itself once its session runs: the agent's command line after a short delay (a
// restored pane keeps its screen, a new one is cleared first), then the first prompt once the agent looks
// ready (a prompt, or quiet after some output) or, failing that, after a fixed time.
import { appendCapped } from '../../logic/heuristics';
import { clearPrefix } from '../../logic/paneGeometry';
import { READINESS_LIMIT, READY_QUIET_MS, readyOnOutput, readyWhenQuiet } from '../../logic/trackers';
import type { TerminalRecord } from '../../state/types';

const DEFAULT_STARTUP_DELAY_MS = 250;
const STARTUP_INPUT_FALLBACK_MS = 6_500;
const STARTUP_INPUT_ALONE_MS = 1_500;

export interface StartupHost {
  live(): boolean;
  // The pane shows a screen saved from an earlier session.
  restored(): boolean;
  clearScreen(): void;
  writeText(text: string): void;
  submit(text: string, taskId?: string): void;
  later(ms: number, run: () => void): void;
}

interface FirstPrompt {
  text: string;
  taskId?: string;
  // Set once the agent's command line has been typed.
  commandAt: number | null;
  buffer: string;
  quiet?: ReturnType<typeof setTimeout>;
}

export class StartupInput {
  private prompt: FirstPrompt | null = null;

  constructor(
    private readonly record: TerminalRecord,
    private readonly host: StartupHost,
  ) {
    const input = record.startupInput?.trim();
    if (input) this.prompt = { text: input, taskId: record.startupInputTaskId, commandAt: null, buffer: '' };
  }

  // The session runs.
  schedule(): void {
    const { record, host } = this;
    const prompt = this.prompt;
    if (record.startupCommand) {
      host.later(record.startupDelayMs ?? DEFAULT_STARTUP_DELAY_MS, () => {
        if (!host.live()) return;
        // A restored screen is kept: no widget clear and no "clear" typed ahead of the command.
        let line = record.startupCommand!;
        if (!host.restored()) {
          host.clearScreen();
          line = clearPrefix(navigator.userAgent) + line;
        }
        host.writeText(`${line}\r`);
        if (prompt && this.prompt !== null) {
          prompt.commandAt = Date.now();
          host.later(record.startupInputDelayMs ?? STARTUP_INPUT_FALLBACK_MS, () => this.send());
        }
      });
    } else if (prompt) {
      host.later(record.startupInputDelayMs ?? STARTUP_INPUT_ALONE_MS, () => this.send());
    }
  }

  // Output since the command line was typed is read for readiness.
  get watching(): boolean {
    return this.prompt !== null && this.prompt.commandAt !== null;
  }

  feed(plain: string): void {
    const prompt = this.prompt;
    if (!prompt) return;
    prompt.buffer = appendCapped(prompt.buffer, plain, READINESS_LIMIT);
    this.checkReadiness();
  }

  private send(): void {
    const prompt = this.prompt;
    if (!prompt || !this.host.live()) return;
    this.prompt = null;
    if (prompt.quiet) clearTimeout(prompt.quiet);
    this.host.submit(prompt.text, prompt.taskId);
  }

  private checkReadiness(): void {
    const prompt = this.prompt;
    if (!prompt || prompt.commandAt === null) return;
    if (readyOnOutput(prompt.buffer, prompt.commandAt, Date.now())) {
      this.send();
      return;
    }
    if (prompt.quiet) clearTimeout(prompt.quiet);
    prompt.quiet = setTimeout(() => {
      prompt.quiet = undefined;
      if (this.prompt !== prompt || prompt.commandAt === null) return;
      if (readyWhenQuiet(prompt.buffer, prompt.commandAt, Date.now())) this.send();
      else this.checkReadiness();
    }, READY_QUIET_MS);
  }

  // The session ended first: the prompt is never typed, and answers the task it was for, if any.
  abandon(): string | undefined {
    const prompt = this.prompt;
    this.dispose();
    return prompt?.taskId;
  }

  dispose(): void {
    if (this.prompt?.quiet) clearTimeout(this.prompt.quiet);
    this.prompt = null;
  }
}
