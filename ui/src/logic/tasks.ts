// The task center's rules: how a prompt is cleaned before it reaches an agent, the title of a task's own
// pane, the history's order and the texts of its rows. DOM-free.
import type { TaskRecord } from '../state/types';

// The names a user may call each agent by at the start of a prompt. The order matters: the first name that
// fits is the one removed.
export const AGENT_NAMES: Record<string, readonly string[]> = {
  claude: ['claude', 'claude code', 'agent', 'ai'],
  codex: ['codex', 'codex cli', 'agent', 'ai'],
  gemini: ['gemini', 'gemini cli', 'agent', 'ai'],
  agy: ['agy', 'antigravity', 'antigravity cli', 'agent', 'ai'],
  shell: ['shell', 'terminal', 'agent', 'ai'],
};

function escape(name: string): string {
  return name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function leadPatterns(kind: string): RegExp[] {
  const names = (AGENT_NAMES[kind] ?? AGENT_NAMES.claude).map(escape).join('|');
  return [
    new RegExp(`^(?:please\\s+)?(?:ask|tell)\\s+(?:this\\s+)?(?:${names})\\s+(?:to\\s+)?`, 'i'),
    new RegExp(`^(?:please\\s+)?(?:have|make)\\s+(?:this\\s+)?(?:${names})\\s+`, 'i'),
    new RegExp(`^(?:please\\s+)?use\\s+(?:${names})\\s+to\\s+`, 'i'),
  ];
}

// "please ask codex to add tests" is what the user says to the app; "add tests" is what the agent needs.
export function cleanPrompt(prompt: string, kind: string): string {
  const collapsed = prompt.replace(/\s+/g, ' ').trim();
  for (const pattern of leadPatterns(kind)) {
    const rest = collapsed.replace(pattern, '');
    if (rest && rest !== collapsed) return rest;
  }
  return collapsed;
}

export function firstLine(text: string): string {
  return text.trim().split(/\r?\n/, 1)[0] ?? '';
}

// Longer than `limit` + 3 characters: the first `limit` and "...".
export function cut(text: string, limit: number): string {
  return text.length > limit + 3 ? `${text.slice(0, limit)}...` : text;
}

export function taskPaneTitle(prompt: string): string {
  return `Task: ${cut(firstLine(prompt), 31)}`;
}

export function promptPreview(prompt: string): string {
  return cut(firstLine(prompt), 71);
}

export function ageText(updatedAt: number, now: number): string {
  const minutes = Math.floor(Math.max(0, now - updatedAt) / 60_000);
  if (minutes < 1) return 'now';
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}

// Newest activity first; the stored order (newest created first) breaks ties.
export function historyOrder(tasks: readonly TaskRecord[]): TaskRecord[] {
  return tasks
    .map((task, index) => ({ task, index }))
    .sort((a, b) => b.task.updatedAt - a.task.updatedAt || a.index - b.index)
    .map(({ task }) => task);
}
