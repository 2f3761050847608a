// The memory graph without drawing: which nodes and links the notes make, and the force layout that
// settles them. The view calls `stepLayout` once per frame and `fitView` until the user takes over.
import { AGENT_KINDS } from '../../../state/types';

export const GRAPH_NOTE_LIMIT = 320;

export type NodeType = 'workspace' | 'session' | 'note' | 'agent';
export type EdgeType = 'member' | 'agent' | 'link';

export interface GraphNote {
  workspace: string;
  file: string;
  title: string;
  text: string;
}

export interface GraphNode {
  id: string;
  type: NodeType;
  label: string;
  // agent kind, for agent nodes
  kind?: string;
  workspace?: string;
  file?: string;
  degree: number;
  radius: number;
  x: number;
  y: number;
  vx: number;
  vy: number;
}

export interface GraphEdge {
  source: number;
  target: number;
  type: EdgeType;
  // colour key: the agent kind of an agent edge
  kind?: string;
  // where the running dot starts, from the two ids
  phase: number;
}

export interface Graph {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

export const AGENT_COLOURS: Record<string, string> = {
  claude: '#ff8a5b',
  codex: '#10b981',
  gemini: '#4f93ff',
  agy: '#b072ff',
  custom: '#f4c14b',
  shell: '#8b94a7',
};
export const NOTE_COLOUR = '#5aa9ff';

const AGENT_NAMES: Record<string, string> = {
  claude: 'Claude',
  codex: 'Codex',
  gemini: 'Gemini',
  agy: 'Agy',
  custom: 'Custom',
  shell: 'Shell',
};

const KIND_SET = new Set<string>(AGENT_KINDS);
const AFTER_SIGN = /[·:]\s*(claude|codex|gemini|agy|custom|shell)\b/gi;

// Agent kinds a note names before its transcript: the kinds on its "Agents:" line, and any kind that
// follows "·" or ":" (a pane heading such as "### Claude Code · Claude Code").
export function agentsNamed(text: string): string[] {
  const cut = text.indexOf('## Full transcript');
  const head = cut >= 0 ? text.slice(0, cut) : text;
  const found = new Set<string>();
  for (const line of head.split('\n')) {
    const agents = /agents:(.*)$/i.exec(line);
    if (agents) for (const word of agents[1].toLowerCase().split(/[^a-z]+/)) if (KIND_SET.has(word)) found.add(word);
  }
  for (const match of head.matchAll(AFTER_SIGN)) found.add(match[1].toLowerCase());
  return AGENT_KINDS.filter((kind) => found.has(kind));
}

const WIKI = /\[\[([^\]|]+?)(?:\|[^\]]*)?\]\]/g;

export function wikiTargets(text: string): string[] {
  return [...text.matchAll(WIKI)].map((match) => match[1].trim().toLowerCase()).filter(Boolean);
}

// h = h × 31 + code, in 32 bits, then mod 1000 / 1000.
export function edgePhase(a: string, b: string): number {
  let h = 0;
  for (const char of a + b) h = (Math.imul(h, 31) + char.charCodeAt(0)) | 0;
  return (Math.abs(h) % 1000) / 1000;
}

const BASE_RADIUS: Record<NodeType, number> = { workspace: 12, agent: 9, session: 6, note: 6 };

export function buildGraph(notes: readonly GraphNote[], random: () => number = Math.random): Graph {
  const nodes: GraphNode[] = [];
  const index = new Map<string, number>();
  const edges: GraphEdge[] = [];
  const edgeKeys = new Set<string>();

  const node = (id: string, type: NodeType, label: string, extra: Partial<GraphNode> = {}): number => {
    const existing = index.get(id);
    if (existing !== undefined) return existing;
    // a random point within 180 pixels of the centre
    const angle = random() * Math.PI * 2;
    const distance = Math.sqrt(random()) * 180;
    nodes.push({ id, type, label, degree: 0, radius: 0, x: Math.cos(angle) * distance, y: Math.sin(angle) * distance, vx: 0, vy: 0, ...extra });
    index.set(id, nodes.length - 1);
    return nodes.length - 1;
  };
  const edge = (source: number, target: number, type: EdgeType, kind?: string) => {
    const a = nodes[source].id;
    const b = nodes[target].id;
    const key = a < b ? `${a}\n${b}` : `${b}\n${a}`;
    if (source === target || edgeKeys.has(key)) return;
    edgeKeys.add(key);
    edges.push({ source, target, type, kind, phase: edgePhase(a, b) });
  };

  const used = notes.slice(0, GRAPH_NOTE_LIMIT);
  const noteIndex: number[] = [];
  for (const note of used) {
    const ws = node(`ws:${note.workspace}`, 'workspace', note.workspace, { workspace: note.workspace });
    const type: NodeType = note.file.endsWith('-session.md') ? 'session' : 'note';
    const n = node(`note:${note.workspace}/${note.file}`, type, note.title || note.file, { workspace: note.workspace, file: note.file });
    noteIndex.push(n);
    edge(ws, n, 'member');
  }
  used.forEach((note, i) => {
    for (const kind of agentsNamed(note.text)) edge(noteIndex[i], node(`agent:${kind}`, 'agent', AGENT_NAMES[kind], { kind }), 'agent', kind);
  });
  const byName = new Map<string, number>();
  used.forEach((note, i) => {
    for (const name of [note.title.trim().toLowerCase(), note.file.replace(/\.md$/i, '').toLowerCase()])
      if (name && !byName.has(name)) byName.set(name, noteIndex[i]);
  });
  used.forEach((note, i) => {
    for (const target of wikiTargets(note.text)) {
      const other = byName.get(target);
      if (other !== undefined) edge(noteIndex[i], other, 'link');
    }
  });

  for (const e of edges) {
    nodes[e.source].degree++;
    nodes[e.target].degree++;
  }
  for (const n of nodes) n.radius = BASE_RADIUS[n.type] + 3 * Math.sqrt(n.degree);
  return { nodes, edges };
}

export const LAYOUT = {
  repulsion: 5200,
  centring: 0.012,
  damping: 0.85,
  spring: 0.018,
  memberRest: 78,
  otherRest: 109.2,
  cooling: 0.985,
  minTemperature: 0.01,
};

// One frame of the force layout. Answers false once the layout has cooled and nothing moved.
export function stepLayout(graph: Graph, temperature: number, dragged: number | null = null): boolean {
  if (temperature < LAYOUT.minTemperature) return false;
  const { nodes, edges } = graph;
  const count = nodes.length;
  const fx = new Float64Array(count);
  const fy = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    if (i === dragged) continue;
    const a = nodes[i];
    let sx = -LAYOUT.centring * a.x;
    let sy = -LAYOUT.centring * a.y;
    for (let j = 0; j < count; j++) {
      if (j === i) continue;
      const dx = a.x - nodes[j].x;
      const dy = a.y - nodes[j].y;
      const d2 = dx * dx + dy * dy;
      const d = Math.sqrt(d2);
      if (d === 0) continue;
      const f = LAYOUT.repulsion / (d2 + 0.01);
      sx += (f * dx) / d;
      sy += (f * dy) / d;
    }
    fx[i] = sx;
    fy[i] = sy;
  }
  for (let i = 0; i < count; i++) {
    if (i === dragged) continue;
    const n = nodes[i];
    n.vx = (n.vx + fx[i] * temperature) * LAYOUT.damping;
    n.vy = (n.vy + fy[i] * temperature) * LAYOUT.damping;
  }
  for (const e of edges) {
    const a = nodes[e.source];
    const b = nodes[e.target];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length = Math.sqrt(dx * dx + dy * dy) || 0.01;
    const rest = e.type === 'member' ? LAYOUT.memberRest : LAYOUT.otherRest;
    const pull = LAYOUT.spring * (length - rest) * temperature;
    const ux = (dx / length) * pull;
    const uy = (dy / length) * pull;
    if (e.source !== dragged) {
      a.vx += ux;
      a.vy += uy;
    }
    if (e.target !== dragged) {
      b.vx -= ux;
      b.vy -= uy;
    }
  }
  for (let i = 0; i < count; i++) {
    if (i === dragged) continue;
    nodes[i].x += nodes[i].vx;
    nodes[i].y += nodes[i].vy;
  }
  return true;
}

export function cool(temperature: number): number {
  return temperature * LAYOUT.cooling;
}

export interface View {
  scale: number;
  // screen position of the world origin
  x: number;
  y: number;
}

const FIT_MARGIN = 180;
export const MIN_FIT_SCALE = 0.18;
export const MAX_FIT_SCALE = 2.4;
export const MIN_SCALE = 0.15;
export const MAX_SCALE = 3.5;
export const WHEEL_STEP = 1.12;

// Scales the nodes into a width × height screen, centred on them.
export function fitView(nodes: readonly GraphNode[], width: number, height: number): View {
  if (nodes.length === 0) return { scale: 1, x: width / 2, y: height / 2 };
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const n of nodes) {
    minX = Math.min(minX, n.x);
    maxX = Math.max(maxX, n.x);
    minY = Math.min(minY, n.y);
    maxY = Math.max(maxY, n.y);
  }
  const sx = maxX > minX ? (width - FIT_MARGIN) / (maxX - minX) : Infinity;
  const sy = maxY > minY ? (height - FIT_MARGIN) / (maxY - minY) : Infinity;
  const scale = Math.max(MIN_FIT_SCALE, Math.min(sx, sy, MAX_FIT_SCALE));
  return { scale, x: width / 2 - ((minX + maxX) / 2) * scale, y: height / 2 - ((minY + maxY) / 2) * scale };
}

// Zooms by `factor` keeping the world point under (px, py) where it is.
export function zoomAt(view: View, px: number, py: number, factor: number): View {
  const scale = Math.min(MAX_SCALE, Math.max(MIN_SCALE, view.scale * factor));
  const k = scale / view.scale;
  return { scale, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}

export function toWorld(view: View, sx: number, sy: number): { x: number; y: number } {
  return { x: (sx - view.x) / view.scale, y: (sy - view.y) / view.scale };
}

// The nearest node whose radius plus 6 pixels (on screen) holds the point.
export function nodeAt(nodes: readonly GraphNode[], view: View, sx: number, sy: number): number | null {
  let best: number | null = null;
  let bestDistance = Infinity;
  nodes.forEach((n, i) => {
    const dx = n.x * view.scale + view.x - sx;
    const dy = n.y * view.scale + view.y - sy;
    const distance = Math.sqrt(dx * dx + dy * dy);
    if (distance <= n.radius * view.scale + 6 && distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

export function truncateLabel(label: string): string {
  return label.length > 28 ? `${label.slice(0, 27)}…` : label;
}
