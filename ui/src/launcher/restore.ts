// What the restore dialog says about the stored session. Restoring it is the store's (state/restore.ts).
import { isRecord } from '../state/persist';

export { normaliseStoredState, normaliseWorkspace } from '../state/restore';

const SUMMARY_NAMES: Record<string, string> = {
  shell: 'Shell',
  claude: 'Claude',
  codex: 'Codex',
  gemini: 'Gemini',
  agy: 'Agy',
};

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

export function restoreSentence(workspaces: readonly unknown[]): string {
  const terminals = workspaces.reduce<number>(
    (sum, workspace) => sum + (isRecord(workspace) && Array.isArray(workspace.terminals) ? workspace.terminals.length : 0),
    0,
  );
  return `You have ${plural(workspaces.length, 'workspace')} with ${plural(terminals, 'terminal')} from your last session.`;
}

// "2 Claude, 1 Shell": kinds in the order they first appear.
export function paneSummary(workspace: unknown): string {
  const counts = new Map<string, number>();
  const terminals = isRecord(workspace) && Array.isArray(workspace.terminals) ? workspace.terminals : [];
  for (const terminal of terminals) {
    const kind = isRecord(terminal) ? terminal.kind : undefined;
    const name = (typeof kind === 'string' && SUMMARY_NAMES[kind]) || 'Custom';
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].map(([name, count]) => `${count} ${name}`).join(', ');
}
