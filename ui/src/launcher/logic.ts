// The launcher's form rules and the request it makes of the store. DOM-free.
import type { AgentAllocation, OpenRequest } from '../state/records';
import { GRID_PANE_LIMIT, type AgentKind, type LayoutMode } from '../state/types';

// Building the workspace itself is the store's; re-exported for the launcher's callers.
export { STARTUP_STAGGER_MS, canvasCard, createWorkspace, type AgentAllocation, type OpenRequest } from '../state/records';

export const TILE_ORDER: readonly AgentKind[] = ['claude', 'codex', 'gemini', 'agy', 'custom', 'shell'];
// "Fill" deals panes over these; a custom pane needs a command the user has to type.
const FILL_ORDER: readonly AgentKind[] = ['claude', 'codex', 'gemini', 'agy', 'shell'];

export type Counts = Record<AgentKind, number>;

export function emptyCounts(): Counts {
  return { claude: 0, codex: 0, gemini: 0, agy: 0, custom: 0, shell: 0 };
}

export function totalOf(counts: Counts): number {
  return TILE_ORDER.reduce((sum, kind) => sum + counts[kind], 0);
}

export function clampPaneCount(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(GRID_PANE_LIMIT, Math.max(1, Math.round(value)));
}

// In a grid the total never exceeds the pane count; on a canvas there is no cap.
export function setCount(counts: Counts, kind: AgentKind, value: number, layout: LayoutMode, paneCount: number): Counts {
  let next = Math.max(0, Math.floor(value));
  if (layout === 'tabs') {
    const others = totalOf(counts) - counts[kind];
    next = Math.min(next, Math.max(0, paneCount - others));
  }
  return { ...counts, [kind]: next };
}

export function toggleCount(counts: Counts, kind: AgentKind, layout: LayoutMode, paneCount: number): Counts {
  return setCount(counts, kind, counts[kind] > 0 ? 0 : 1, layout, paneCount);
}

export function canIncrement(counts: Counts, layout: LayoutMode, paneCount: number): boolean {
  return layout === 'canvas' || totalOf(counts) < paneCount;
}

// Moving the slider keeps the earlier tiles' counts first.
export function trimToPaneCount(counts: Counts, paneCount: number): Counts {
  const next = emptyCounts();
  let left = paneCount;
  for (const kind of TILE_ORDER) {
    next[kind] = Math.min(counts[kind], left);
    left -= next[kind];
  }
  return next;
}

export function oneEach(paneCount: number): Counts {
  const next = emptyCounts();
  for (const kind of TILE_ORDER.slice(0, Math.max(0, paneCount))) next[kind] = 1;
  return next;
}

export function fill(paneCount: number): Counts {
  const next = emptyCounts();
  for (let i = 0; i < paneCount; i++) next[FILL_ORDER[i % FILL_ORDER.length]] += 1;
  return next;
}

export function selectAll(): Counts {
  return oneEach(TILE_ORDER.length);
}

export const ERROR_NO_AGENT = 'Assign at least one agent.';
export const ERROR_NO_CUSTOM_COMMAND = 'Enter a custom agent command.';

export function validate(counts: Counts, customCommand: string): string | null {
  if (totalOf(counts) === 0) return ERROR_NO_AGENT;
  if (counts.custom > 0 && customCommand.trim() === '') return ERROR_NO_CUSTOM_COMMAND;
  return null;
}

// The pane count caps a grid: said where the refused tile is, since nothing else changes on the click.
export function capNotice(paneCount: number): string {
  return paneCount === 1
    ? 'The pane count is 1: raise it to add another agent.'
    : `All ${paneCount} panes are assigned: raise the pane count to add another agent.`;
}

// True when turning `kind` on or up was refused by the pane count.
export function refusedByCap(before: Counts, after: Counts, kind: AgentKind, wanted: number): boolean {
  return wanted > before[kind] && after[kind] === before[kind];
}

export function openButtonText(total: number, busy: boolean): string {
  if (busy) return 'Opening…';
  return total > 0 ? `Open ${total}` : 'Open';
}

// The last component of the folder: "C:\\code\\app\\" -> "app".
export function folderName(path: string): string {
  const trimmed = path.replace(/[\\/]+$/, '');
  const parts = trimmed.split(/[\\/]/);
  return parts[parts.length - 1] || 'Workspace';
}

export function workspaceName(displayName: string, resolvedDir: string): string {
  return displayName.trim() || folderName(resolvedDir);
}

export interface LauncherForm {
  counts: Counts;
  customCommand: string;
  layout: LayoutMode;
  skipPermissions: boolean;
  codexYolo: boolean;
}

export function buildOpenRequest(form: LauncherForm, cwd: string, name: string): OpenRequest {
  const agentAllocations: AgentAllocation[] = [];
  for (const kind of TILE_ORDER) {
    const count = form.counts[kind];
    if (count <= 0) continue;
    const allocation: AgentAllocation = { agentKind: kind, count };
    if (kind === 'custom') allocation.customAgentCommand = form.customCommand.trim();
    agentAllocations.push(allocation);
  }
  return {
    cwd,
    name,
    terminalCount: totalOf(form.counts),
    agentKind: agentAllocations[0]?.agentKind ?? 'codex',
    customAgentCommand: form.customCommand,
    agentAllocations,
    layout: form.layout,
    skipPermissions: form.skipPermissions,
    codexYolo: form.codexYolo,
  };
}

// The home folder is the Desktop's parent (the core defines the Desktop as HOME/Desktop); null when the
// Desktop is not known.
export function homeFromDesktop(desktop: string): string | null {
  const trimmed = desktop.replace(/[\\/]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  if (cut < 0) return null;
  return cut === 0 ? trimmed.slice(0, 1) : trimmed.slice(0, cut);
}

// "~" and "~/…" name the home folder, as in a shell; "~user" and quoted text stay as typed.
export function expandHome(input: string, home: string | null): string {
  if (!home) return input;
  const match = /^(\s*(?:cd\s+)?)~(?=$|[\\/]|\s*$)/.exec(input);
  if (!match) return input;
  const rest = input.slice(match[0].length).trim();
  const base = home.length > 1 ? home.replace(/[\\/]+$/, '') : home;
  if (!rest.replace(/^[\\/]+/, '')) return base;
  return `${base}${base.endsWith('/') ? '' : '/'}${rest.replace(/^[\\/]+/, '')}`;
}

// What Tab fills in: a folder named exactly as typed wins (its spelling from the list), then one that starts
// with the text, then the first. Null when Tab should move on as usual.
export function tabCompletion(typed: string, suggestions: readonly string[]): string | null {
  if (suggestions.length === 0) return null;
  const text = typed.trim().toLowerCase();
  const pick =
    suggestions.find((name) => name === typed.trim()) ??
    suggestions.find((name) => name.toLowerCase() === text) ??
    (text ? suggestions.find((name) => name.toLowerCase().startsWith(text)) : undefined) ??
    suggestions[0];
  return pick === typed ? null : pick;
}
