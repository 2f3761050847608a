import { describe, expect, it } from 'vitest';
import { agentsNamed, buildGraph, cool, edgePhase, fitView, nodeAt, stepLayout, truncateLabel, zoomAt, type Graph } from './graph';

const session = [
  '# Session — app',
  '',
  '- Agents: Claude Code, Custom agent',
  '',
  '### Claude Code · Claude Code',
  '### build: Codex CLI',
  'see [[Release plan]] and [[nothing here]]',
  '## Full transcript',
  'gemini said hi · gemini',
].join('\n');

const notes = [
  { workspace: 'app', file: '2025-01-01-0900-session.md', title: 'Session — app', text: session },
  { workspace: 'app', file: 'plan.md', title: 'Release plan', text: '# Release plan\nback to [[2025-01-01-0900-session|the session]]' },
  { workspace: 'other', file: 'todo.md', title: 'Todo', text: 'nothing' },
];

function ids(graph: Graph) {
  return graph.edges.map((e) => `${graph.nodes[e.source].id} ${e.type} ${graph.nodes[e.target].id}`);
}

describe('graph', () => {
  it('names the agents before the transcript only', () => {
    expect(agentsNamed(session)).toEqual(['claude', 'codex', 'custom']);
    expect(agentsNamed('Agents: none\nthe shell: Shell')).toEqual(['shell']);
  });

  it('builds workspaces, notes, agents and links once each', () => {
    const graph = buildGraph(notes, () => 0.5);
    expect(graph.nodes.map((n) => `${n.type} ${n.id}`)).toEqual([
      'workspace ws:app',
      'session note:app/2025-01-01-0900-session.md',
      'note note:app/plan.md',
      'workspace ws:other',
      'note note:other/todo.md',
      'agent agent:claude',
      'agent agent:codex',
      'agent agent:custom',
    ]);
    expect(ids(graph)).toEqual([
      'ws:app member note:app/2025-01-01-0900-session.md',
      'ws:app member note:app/plan.md',
      'ws:other member note:other/todo.md',
      'note:app/2025-01-01-0900-session.md agent agent:claude',
      'note:app/2025-01-01-0900-session.md agent agent:codex',
      'note:app/2025-01-01-0900-session.md agent agent:custom',
      // the link back is the same pair and is drawn once
      'note:app/2025-01-01-0900-session.md link note:app/plan.md',
    ]);
    const radius = Object.fromEntries(graph.nodes.map((n) => [n.id, n.radius]));
    expect(radius['ws:app']).toBeCloseTo(12 + 3 * Math.sqrt(2));
    expect(radius['note:app/2025-01-01-0900-session.md']).toBeCloseTo(6 + 3 * Math.sqrt(5));
    expect(radius['agent:claude']).toBeCloseTo(9 + 3);
  });

  it('uses at most 320 notes and starts within 180 pixels of the centre', () => {
    const many = Array.from({ length: 400 }, (_, i) => ({ workspace: 'w', file: `n${i}.md`, title: `n${i}`, text: '' }));
    const graph = buildGraph(many);
    expect(graph.nodes).toHaveLength(321);
    expect(graph.nodes.every((n) => Math.hypot(n.x, n.y) <= 180)).toBe(true);
  });

  it('hashes the two ids into a phase', () => {
    // h = h*31 + code over "ab": 97*31 + 98 = 3105 → 105
    expect(edgePhase('a', 'b')).toBe(0.105);
    const phase = edgePhase('ws:some-long-workspace-name', 'note:some-long-workspace-name/2025-01-01-0900-session.md');
    expect(phase).toBeGreaterThanOrEqual(0);
    expect(phase).toBeLessThan(1);
  });
});

describe('layout', () => {
  it('settles: the temperature cools below 0.01 and the nodes stop', () => {
    const graph = buildGraph(notes);
    let temperature = 1;
    let frames = 0;
    while (stepLayout(graph, temperature)) {
      temperature = cool(temperature);
      frames++;
    }
    expect(frames).toBe(Math.ceil(Math.log(0.01) / Math.log(0.985)));
    const speed = Math.max(...graph.nodes.map((n) => Math.hypot(n.vx, n.vy)));
    expect(speed).toBeLessThan(0.5);
    // linked nodes sit near their rest length, unlinked ones further apart
    const [ws, note] = [graph.nodes[0], graph.nodes[1]];
    expect(Math.hypot(ws.x - note.x, ws.y - note.y)).toBeLessThan(160);
  });

  it('never moves the dragged node', () => {
    const graph = buildGraph(notes);
    const { x, y } = graph.nodes[2];
    stepLayout(graph, 1, 2);
    expect([graph.nodes[2].x, graph.nodes[2].y]).toEqual([x, y]);
  });
});

describe('view', () => {
  const graph = buildGraph(notes, () => 0.5);
  graph.nodes.forEach((n, i) => Object.assign(n, { x: i * 10 - 40, y: i % 2 ? 20 : -20 }));

  it('fits the nodes into the screen with the margin, within its limits', () => {
    const view = fitView(graph.nodes, 1000, 600);
    // extent 70 × 40: min((1000-180)/70, (600-180)/40, 2.4) = 2.4
    expect(view.scale).toBe(2.4);
    expect(view.x + -5 * view.scale).toBeCloseTo(500);
    const wide = graph.nodes.map((n) => ({ ...n, x: n.x * 100 }));
    expect(fitView(wide, 1000, 600).scale).toBe(0.18);
    expect(fitView([graph.nodes[0]], 1000, 600).scale).toBe(2.4);
  });

  it('zooms around the pointer within 0.15 and 3.5', () => {
    const view = { scale: 1, x: 100, y: 50 };
    const zoomed = zoomAt(view, 300, 200, 1.12);
    // the world point under the pointer stays under it
    expect((300 - zoomed.x) / zoomed.scale).toBeCloseTo(200);
    expect((200 - zoomed.y) / zoomed.scale).toBeCloseTo(150);
    expect(zoomAt(view, 0, 0, 100).scale).toBe(3.5);
    expect(zoomAt(view, 0, 0, 0.01).scale).toBe(0.15);
  });

  it('finds the nearest node within its radius plus 6 pixels', () => {
    const nodes = [
      { ...graph.nodes[0], x: 0, y: 0, radius: 10 },
      { ...graph.nodes[1], x: 40, y: 0, radius: 10 },
    ];
    expect(nodeAt(nodes, { scale: 1, x: 0, y: 0 }, 15, 0)).toBe(0);
    expect(nodeAt(nodes, { scale: 1, x: 0, y: 0 }, 25, 0)).toBe(1);
    expect(nodeAt(nodes, { scale: 1, x: 0, y: 0 }, 0, 17)).toBeNull();
    // radii grow with the zoom, the 6 pixels do not
    expect(nodeAt(nodes, { scale: 2, x: 0, y: 0 }, 0, 25)).toBe(0);
  });

  it('cuts labels at 28 characters', () => {
    expect(truncateLabel('a'.repeat(28))).toBe('a'.repeat(28));
    expect(truncateLabel('a'.repeat(29))).toBe(`${'a'.repeat(27)}…`);
  });
});
