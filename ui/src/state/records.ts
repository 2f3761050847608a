// Building a new workspace record from what the launcher asks for. DOM-free.
import {
  agentByKind,
  customAgent,
  idSuffix,
  isAgentKind,
  newTerminalRecord,
  withPermissions,
  type AgentDefinition,
} from '../agents/catalogue';
import { GRID_PANE_LIMIT, type CardRect, type LayoutMode, type WorkspaceRecord } from './types';

// The panes of a new or restored workspace start this far apart, so that their shells do not all start at once.
export const STARTUP_STAGGER_MS = 450;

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
  // No viewport yet: the canvas shows the world origin, around which the cards are laid out, in the middle
  // of its surface (a pan of 0, 0 would put the first card half outside the view's top left corner).
  if (request.layout === 'canvas') workspace.browserCards = [];
  return workspace;
}
