// Bringing back the last session: the stored record is untrusted text from an older run, so every field
// is checked and the panes get new session ids (the old sessions died with the old process). DOM-free.
import {
  DEFAULT_AGENT,
  agentByKind,
  commandLine,
  idSuffix,
  isAgentKind,
  newTerminalId,
  newTerminalRecord,
  terminalTitle,
} from '../agents/catalogue';
import { freshState, isRecord, nonEmptyString, type StoredState } from './persist';
import { STARTUP_STAGGER_MS, canvasCard } from './records';
import {
  GRID_PANE_LIMIT,
  type AppState,
  type BrowserCard,
  type CardRect,
  type TaskRecord,
  type TaskStatus,
  type TerminalRecord,
  type Viewport,
  type WorkspaceRecord,
} from './types';

function asCard(value: unknown): CardRect | undefined {
  if (!isRecord(value)) return undefined;
  const { x, y, w, h } = value;
  if ([x, y, w, h].every((n) => typeof n === 'number' && Number.isFinite(n))) {
    return { x: x as number, y: y as number, w: w as number, h: h as number };
  }
  return undefined;
}

function asViewport(value: unknown): Viewport | undefined {
  if (!isRecord(value)) return undefined;
  const { panX, panY, zoom } = value;
  if (typeof panX === 'number' && typeof panY === 'number' && typeof zoom === 'number' && zoom > 0) {
    return { panX, panY, zoom };
  }
  return undefined;
}

function normaliseKind(kind: unknown): string {
  return isAgentKind(kind) ? kind : DEFAULT_AGENT.kind;
}

function rebuildTerminal(
  stored: Record<string, unknown>,
  position: number,
  workspaceCwd: string,
  canvas: boolean,
  now: number,
): TerminalRecord {
  const kind = normaliseKind(stored.kind);
  const agent = agentByKind(kind);
  const record: TerminalRecord = {
    id: newTerminalId(now),
    title: typeof stored.title === 'string' && stored.title.trim() ? stored.title.trim() : terminalTitle(agent),
    kind,
    cwd: nonEmptyString(stored.cwd) ? stored.cwd : workspaceCwd,
    startupDelayMs: STARTUP_STAGGER_MS * position,
    createdAt: now + position,
    exited: false,
    exitCode: null,
  };
  if (typeof stored.command === 'string') record.command = stored.command;
  if (Array.isArray(stored.args) && stored.args.every((arg) => typeof arg === 'string')) record.args = stored.args;
  if (typeof stored.savedBuffer === 'string') record.savedBuffer = stored.savedBuffer;
  const startup = typeof stored.startupCommand === 'string' ? stored.startupCommand : commandLine(agent);
  if (startup !== undefined) record.startupCommand = startup;
  const card = asCard(stored.card) ?? (canvas ? canvasCard(position) : undefined);
  if (card) record.card = card;
  return record;
}

const TASK_STATUSES: readonly TaskStatus[] = ['running', 'done', 'failed'];

function normaliseTask(stored: Record<string, unknown>, terminalIds: Map<string, string>, now: number): TaskRecord {
  const prompt = typeof stored.prompt === 'string' ? stored.prompt.trim() : '';
  const createdAt = typeof stored.createdAt === 'number' ? stored.createdAt : now;
  const task: TaskRecord = {
    id: nonEmptyString(stored.id) ? stored.id : `task-${idSuffix(now)}`,
    prompt: prompt || 'Untitled task',
    agentKind: normaliseKind(stored.agentKind),
    status: TASK_STATUSES.includes(stored.status as TaskStatus) ? (stored.status as TaskStatus) : 'draft',
    createdAt,
    updatedAt: typeof stored.updatedAt === 'number' ? stored.updatedAt : createdAt,
  };
  // Follow the pane to its new id so the task still finds it; an id of no restored pane stays as stored.
  if (typeof stored.terminalId === 'string') task.terminalId = terminalIds.get(stored.terminalId) ?? stored.terminalId;
  return task;
}

function normaliseBrowserCards(value: unknown, now: number): BrowserCard[] {
  if (!Array.isArray(value)) return [];
  const cards: BrowserCard[] = [];
  for (const item of value) {
    if (!isRecord(item) || typeof item.url !== 'string') continue;
    const card = asCard(item.card);
    if (!card) continue;
    cards.push({
      id: `browser-${idSuffix(now)}`,
      card,
      url: item.url,
      createdAt: typeof item.createdAt === 'number' ? item.createdAt : now,
    });
  }
  return cards;
}

export function normaliseWorkspace(stored: Record<string, unknown>, now = Date.now()): WorkspaceRecord {
  const layout = stored.layout === 'canvas' ? 'canvas' : 'tabs';
  const canvas = layout === 'canvas';
  const cwd = typeof stored.cwd === 'string' ? stored.cwd : '';
  const storedTerminals = (Array.isArray(stored.terminals) ? stored.terminals : []).filter(isRecord);
  const kept = canvas ? storedTerminals : storedTerminals.slice(0, GRID_PANE_LIMIT);
  const terminals = kept.map((terminal, position) => rebuildTerminal(terminal, position, cwd, canvas, now));
  const newIds = new Map<string, string>();
  kept.forEach((terminal, position) => {
    if (typeof terminal.id === 'string') newIds.set(terminal.id, terminals[position].id);
  });
  if (terminals.length === 0) {
    const record = newTerminalRecord(DEFAULT_AGENT, cwd, now);
    if (canvas) record.card = canvasCard(0);
    terminals.push(record);
  }
  const activeIndex = kept.findIndex((terminal) => terminal.id === stored.activeTerminalId);
  const workspace: WorkspaceRecord = {
    id: nonEmptyString(stored.id) ? stored.id : `ws-${idSuffix(now)}`,
    name: typeof stored.name === 'string' && stored.name.trim() ? stored.name : 'Workspace',
    cwd,
    layout,
    activeTerminalId: terminals[activeIndex >= 0 ? activeIndex : 0].id,
    terminals,
    tasks: (Array.isArray(stored.tasks) ? stored.tasks : []).filter(isRecord).map((task) => normaliseTask(task, newIds, now)),
  };
  // A canvas stored without one shows its origin in the middle, as when it was new.
  const viewport = asViewport(stored.viewport);
  if (viewport) workspace.viewport = viewport;
  if (canvas || Array.isArray(stored.browserCards)) workspace.browserCards = normaliseBrowserCards(stored.browserCards, now);
  return workspace;
}

export function normaliseStoredState(stored: StoredState, now = Date.now()): AppState {
  const state = freshState(stored);
  const workspaces = (Array.isArray(stored.workspaces) ? stored.workspaces : [])
    .filter(isRecord)
    .map((workspace) => normaliseWorkspace(workspace, now));
  const active = workspaces.find((workspace) => workspace.id === stored.activeWorkspaceId) ?? workspaces[0];
  return {
    ...state,
    workspaces,
    activeWorkspaceId: active?.id ?? null,
    onboardingComplete: workspaces.length > 0,
  };
}
