// Starting a pane's session in the core: the spawn options from its record, and a spawn that the pane
// gives up on after a while. A session that answers after the pane gave up on it would run unseen, so it
// is ended when it answers.
import { ptySpawn, type SpawnOptions } from '../../bridge/commands';
import { endLateSpawn } from '../../state/sessions';
import type { TerminalRecord } from '../../state/types';

export const SPAWN_TIMEOUT_MS = 10_000;
export const SPAWN_TIMEOUT_TEXT = 'terminal startup timed out';

export function spawnOptions(record: TerminalRecord, cols: number, rows: number): SpawnOptions {
  const options: SpawnOptions = { id: record.id, cols, rows };
  if (record.cwd) options.cwd = record.cwd;
  if (record.command) {
    options.shell = record.command;
    options.args = record.args ?? [];
  }
  return options;
}

export class Spawn {
  // Whether the core has answered (either way); until then a pane that goes leaves the ending to the answer.
  settled = false;

  constructor(private readonly gaveUp: () => boolean) {}

  // Resolves once the session runs; rejects with the core's error or on the timeout.
  async start(options: SpawnOptions, timeoutMs = SPAWN_TIMEOUT_MS): Promise<void> {
    const spawn = ptySpawn(options);
    spawn.then(
      () => {
        this.settled = true;
        if (this.gaveUp()) endLateSpawn(options.id);
      },
      () => {
        this.settled = true;
      },
    );
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(SPAWN_TIMEOUT_TEXT)), timeoutMs);
    });
    try {
      await Promise.race([spawn, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }
}
