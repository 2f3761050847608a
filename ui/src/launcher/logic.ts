// The launcher's form rules and the building of a workspace from what it asks for. DOM-free.
import {
  agentByKind,
  customAgent,
  idSuffix,
  isAgentKind,
  newTerminalRecord,
  withPermissions,
  type AgentDefinition,
} from '../agents/catalogue';
import { GRID_PANE_LIMIT, type AgentKind, type CardRect, type LayoutMode, type WorkspaceRecord } from '../state/types';

export const TILE_ORDER: readonly AgentKind[] = ['claude', 'codex', 'gemini', 'agy', 'custom', 'shell'];
// "Fill" deals panes over these; a custom pane needs a command the user has to type.
const FILL_ORDER: readonly AgentKind[] = ['claude', 'codex', 'gemini', 'agy', 'shell'];

export const STARTUP_STAGGER_MS = 450;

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

export interface AgentAllocation {
  agentKind: string;
  count: number;
  customAgentCommand?: string;
}

export interface OpenRequest {
  cwd: string;
  name: string;
  terminalCount: number;
  agentKind: string;
  customAgentCommand: string;
  agentAllocations: AgentAllocation[];
  layout: LayoutMode;
  skipPermissions: boolean;
  codexYolo: boolean;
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

// Three cards a row, centred around the origin of the canvas.
export function canvasCard(position: number): CardRect {
  return {
    x: -240 + (position % 3) * 540,
    y: -170 + Math.floor(position / 3) * 400,
    w: 480,
    h: 340,
  };
}

function definitionsFor(request: OpenRequest): AgentDefinition[] {
  const fallback = request.agentKind === 'custom' ? customAgent(request.customAgentCommand) : agentByKind(request.agentKind);
  const grid = request.layout !== 'canvas';
  const definitions: AgentDefinition[] = [];
  for (const allocation of request.agentAllocations) {
    const definition =
      allocation.agentKind === 'custom'
        ? customAgent(allocation.customAgentCommand ?? request.customAgentCommand)
        : isAgentKind(allocation.agentKind)
          ? agentByKind(allocation.agentKind)
          : fallback;
    for (let i = 0; i < allocation.count; i++) definitions.push(definition);
  }
  if (definitions.length === 0) {
    let count = Math.max(1, Math.floor(request.terminalCount) || 0);
    if (grid) count = Math.min(count, GRID_PANE_LIMIT);
    for (let i = 0; i < count; i++) definitions.push(fallback);
  }
  return grid ? definitions.slice(0, GRID_PANE_LIMIT) : definitions;
}

export function createWorkspace(request: OpenRequest, now = Date.now()): WorkspaceRecord {
  const terminals = definitionsFor(request).map((definition, position) => {
    const agent = withPermissions(definition, request);
    const record = newTerminalRecord(agent, request.cwd, now);
    record.startupDelayMs = STARTUP_STAGGER_MS * position;
    if (request.layout === 'canvas') record.card = canvasCard(position);
    return record;
  });
  const workspace: WorkspaceRecord = {
    id: `ws-${idSuffix(now)}`,
    name: request.name.trim() || 'Workspace',
    cwd: request.cwd,
    layout: request.layout,
    activeTerminalId: terminals[0]?.id ?? null,
    terminals,
    tasks: [],
  };
  if (request.layout === 'canvas') {
    workspace.viewport = { panX: 0, panY: 0, zoom: 1 };
    workspace.browserCards = [];
  }
  return workspace;
}
