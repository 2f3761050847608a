// The memory graph: notes, their workspaces and the agents they name, settling under a force layout and
// drawn on a canvas each frame. Dragging a node, panning and zooming are the user's; until the first of
// them the view keeps the whole graph in sight.
import { useEffect, useRef, useState } from 'react';
import type { NoteSummary } from '../../bridge/commands';
import { vault } from './host';
import {
  AGENT_COLOURS,
  GRAPH_NOTE_LIMIT,
  NOTE_COLOUR,
  WHEEL_STEP,
  buildGraph,
  cool,
  fitView,
  nodeAt,
  stepLayout,
  toWorld,
  truncateLabel,
  zoomAt,
  type Graph,
  type GraphEdge,
  type GraphNode,
  type View,
} from './logic/graph';

const DRAG_THRESHOLD = 4;
const DRAG_TEMPERATURE = 0.4;
const MAX_PIXEL_RATIO = 2;
const TIME_STEP = 0.016;
const DOT_SPEED = 0.18;
const LABEL_SCALE = 1.1;
const LABEL_FONT_WORKSPACE = "600 13px Inter, system-ui, -apple-system, 'Segoe UI', sans-serif";
const LABEL_FONT = "500 11px Inter, system-ui, -apple-system, 'Segoe UI', sans-serif";

const TYPE_NAMES = { workspace: 'Workspace', session: 'Session', note: 'Note', agent: 'Agent' } as const;

interface Palette {
  text: string;
  accent: string;
  border: string;
  muted: string;
}

function readPalette(): Palette {
  const style = getComputedStyle(document.documentElement);
  const v = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return { text: v('--text-primary', '#e6e9ef'), accent: v('--accent', '#7c9cff'), border: v('--border-strong', '#3a4150'), muted: v('--text-muted', '#8b94a7') };
}

function nodeColour(node: GraphNode, palette: Palette): string {
  if (node.type === 'workspace') return palette.text;
  if (node.type === 'session') return palette.accent;
  if (node.type === 'note') return NOTE_COLOUR;
  return AGENT_COLOURS[node.kind ?? ''] ?? palette.muted;
}

function edgeColour(edge: GraphEdge, palette: Palette): string {
  if (edge.type === 'link') return palette.accent;
  if (edge.type === 'agent') return AGENT_COLOURS[edge.kind ?? ''] ?? palette.muted;
  return palette.border;
}

interface Pointer {
  x: number;
  y: number;
  startX: number;
  startY: number;
  node: number | null;
  moved: boolean;
  // view origin when a pan started
  viewX: number;
  viewY: number;
}

interface Scene {
  graph: Graph;
  neighbours: Set<number>[];
  temperature: number;
  view: View;
  fitting: boolean;
  time: number;
  hovered: number | null;
  dragged: number | null;
  pointer: Pointer | null;
  width: number;
  height: number;
  palette: Palette;
}

function neighboursOf(graph: Graph): Set<number>[] {
  const sets = graph.nodes.map(() => new Set<number>());
  for (const e of graph.edges) {
    sets[e.source].add(e.target);
    sets[e.target].add(e.source);
  }
  return sets;
}

function draw(ctx: CanvasRenderingContext2D, scene: Scene, ratio: number): void {
  const { graph, view, palette, hovered, neighbours, width, height } = scene;
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  ctx.clearRect(0, 0, width, height);

  const glow = ctx.createRadialGradient(width / 2, height / 2, 0, width / 2, height / 2, Math.max(width, height) * 0.6);
  glow.addColorStop(0, palette.accent);
  glow.addColorStop(1, 'transparent');
  ctx.globalAlpha = 0.07;
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, width, height);

  const near = hovered === null ? null : neighbours[hovered];
  const lit = (i: number) => hovered === null || i === hovered || near!.has(i);
  const sx = (n: GraphNode) => n.x * view.scale + view.x;
  const sy = (n: GraphNode) => n.y * view.scale + view.y;

  // One path per colour and opacity: a few hundred separate strokes and fills cost far more than the pixels.
  const batches = new Map<string, { colour: string; alpha: number; path: Path2D; fill: boolean }>();
  const batch = (colour: string, alpha: number, fill: boolean) => {
    const key = `${fill ? 'f' : 's'}${colour}|${alpha}`;
    let entry = batches.get(key);
    if (!entry) batches.set(key, (entry = { colour, alpha, path: new Path2D(), fill }));
    return entry.path;
  };
  const flush = (lineWidth: number) => {
    ctx.lineWidth = lineWidth;
    for (const { colour, alpha, path, fill } of batches.values()) {
      ctx.globalAlpha = alpha;
      if (fill) {
        ctx.fillStyle = colour;
        ctx.fill(path);
      } else {
        ctx.strokeStyle = colour;
        ctx.stroke(path);
      }
    }
    batches.clear();
  };

  for (const e of graph.edges) {
    const a = graph.nodes[e.source];
    const b = graph.nodes[e.target];
    const connected = hovered === null || e.source === hovered || e.target === hovered;
    const colour = edgeColour(e, palette);
    const line = batch(colour, connected ? (e.type === 'member' ? 0.28 : 0.5) : 0.05, false);
    line.moveTo(sx(a), sy(a));
    line.lineTo(sx(b), sy(b));
    if (e.type !== 'member') {
      const t = (scene.time * DOT_SPEED + e.phase) % 1;
      const x = sx(a) + (sx(b) - sx(a)) * t;
      const y = sy(a) + (sy(b) - sy(a)) * t;
      const dot = batch(colour, connected ? 0.9 : 0.05, true);
      dot.moveTo(x + 2, y);
      dot.arc(x, y, 2, 0, Math.PI * 2);
    }
  }
  flush(1);

  graph.nodes.forEach((n, i) => {
    const r = n.radius * view.scale;
    const circle = batch(nodeColour(n, palette), lit(i) ? 1 : 0.25, true);
    circle.moveTo(sx(n) + r, sy(n));
    circle.arc(sx(n), sy(n), r, 0, Math.PI * 2);
  });
  flush(1);
  graph.nodes.forEach((n, i) => {
    if (n.type !== 'workspace' && i !== hovered) return;
    const r = n.radius * view.scale + 2;
    const ring = batch(i === hovered ? '#ffffff' : palette.accent, lit(i) ? 1 : 0.25, false);
    ring.moveTo(sx(n) + r, sy(n));
    ring.arc(sx(n), sy(n), r, 0, Math.PI * 2);
  });
  flush(2);

  ctx.textAlign = 'center';
  ctx.textBaseline = 'top';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.85)';
  ctx.shadowBlur = 4;
  graph.nodes.forEach((n, i) => {
    const show =
      n.type === 'workspace' ||
      n.type === 'agent' ||
      i === hovered ||
      (near ? near.has(i) : view.scale > LABEL_SCALE);
    if (!show) return;
    ctx.globalAlpha = lit(i) ? 1 : 0.25;
    ctx.font = n.type === 'workspace' ? LABEL_FONT_WORKSPACE : LABEL_FONT;
    ctx.fillStyle = palette.text;
    ctx.fillText(truncateLabel(n.label), sx(n), sy(n) + n.radius * view.scale + 4);
  });
  ctx.shadowBlur = 0;
  ctx.shadowColor = 'transparent';
  ctx.globalAlpha = 1;
}

export function GraphView({ notes, onOpen }: { notes: NoteSummary[]; onOpen(note: { workspace: string; file: string }): void }) {
  const [graph, setGraph] = useState<Graph | null>(null);
  const [cursor, setCursor] = useState('default');
  const host = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const openRef = useRef(onOpen);
  openRef.current = onOpen;

  useEffect(() => {
    let stale = false;
    setGraph(null);
    const used = notes.slice(0, GRAPH_NOTE_LIMIT);
    Promise.all(used.map((note) => vault.read(note.workspace, note.file))).then((texts) => {
      if (!stale) setGraph(buildGraph(used.map((note, i) => ({ workspace: note.workspace, file: note.file, title: note.title, text: texts[i] }))));
    });
    return () => {
      stale = true;
    };
  }, [notes]);

  useEffect(() => {
    const element = canvas.current;
    const box = host.current;
    if (!graph || !element || !box || graph.nodes.length === 0) return;
    const ctx = element.getContext('2d');
    if (!ctx) return;
    const scene: Scene = {
      graph,
      neighbours: neighboursOf(graph),
      temperature: 1,
      view: { scale: 1, x: 0, y: 0 },
      fitting: true,
      time: 0,
      hovered: null,
      dragged: null,
      pointer: null,
      width: 0,
      height: 0,
      palette: readPalette(),
    };
    let ratio = 1;
    const resize = () => {
      const rect = box.getBoundingClientRect();
      ratio = Math.min(window.devicePixelRatio || 1, MAX_PIXEL_RATIO);
      scene.width = Math.max(1, Math.round(rect.width));
      scene.height = Math.max(1, Math.round(rect.height));
      element.width = Math.round(scene.width * ratio);
      element.height = Math.round(scene.height * ratio);
      element.style.width = `${scene.width}px`;
      element.style.height = `${scene.height}px`;
    };
    resize();
    const observer = new ResizeObserver(resize);
    observer.observe(box);

    let frame = 0;
    let frames = 0;
    const tick = () => {
      if (stepLayout(scene.graph, scene.temperature, scene.dragged)) scene.temperature = cool(scene.temperature);
      if (scene.fitting) scene.view = fitView(scene.graph.nodes, scene.width, scene.height);
      scene.time += TIME_STEP;
      // The theme may change while the graph is open.
      if (++frames % 30 === 0) scene.palette = readPalette();
      draw(ctx, scene, ratio);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);

    const local = (event: PointerEvent | WheelEvent) => {
      const rect = element.getBoundingClientRect();
      return { x: event.clientX - rect.left, y: event.clientY - rect.top };
    };
    const takeOver = () => {
      scene.fitting = false;
    };
    const onDown = (event: PointerEvent) => {
      if (event.button !== 0) return;
      const { x, y } = local(event);
      element.setPointerCapture(event.pointerId);
      scene.pointer = { x, y, startX: x, startY: y, node: nodeAt(scene.graph.nodes, scene.view, x, y), moved: false, viewX: scene.view.x, viewY: scene.view.y };
    };
    const onMove = (event: PointerEvent) => {
      const { x, y } = local(event);
      const pointer = scene.pointer;
      if (!pointer) {
        const hovered = nodeAt(scene.graph.nodes, scene.view, x, y);
        if (hovered !== scene.hovered) {
          scene.hovered = hovered;
          setCursor(hovered === null ? 'default' : 'pointer');
        }
        return;
      }
      pointer.x = x;
      pointer.y = y;
      if (!pointer.moved && Math.hypot(x - pointer.startX, y - pointer.startY) > DRAG_THRESHOLD) {
        pointer.moved = true;
        takeOver();
        if (pointer.node !== null) {
          scene.dragged = pointer.node;
          scene.temperature = Math.max(scene.temperature, DRAG_TEMPERATURE);
        }
        setCursor(pointer.node === null ? 'grabbing' : 'pointer');
      }
      if (!pointer.moved) return;
      if (pointer.node !== null) {
        const node = scene.graph.nodes[pointer.node];
        const world = toWorld(scene.view, x, y);
        node.x = world.x;
        node.y = world.y;
        node.vx = 0;
        node.vy = 0;
      } else {
        scene.view = { ...scene.view, x: pointer.viewX + x - pointer.startX, y: pointer.viewY + y - pointer.startY };
      }
    };
    const onUp = (event: PointerEvent) => {
      const pointer = scene.pointer;
      scene.pointer = null;
      scene.dragged = null;
      if (element.hasPointerCapture(event.pointerId)) element.releasePointerCapture(event.pointerId);
      setCursor(scene.hovered === null ? 'default' : 'pointer');
      if (!pointer || pointer.moved || pointer.node === null) return;
      const node = scene.graph.nodes[pointer.node];
      if ((node.type === 'note' || node.type === 'session') && node.workspace && node.file) openRef.current({ workspace: node.workspace, file: node.file });
    };
    const onLeave = () => {
      if (scene.pointer) return;
      scene.hovered = null;
      setCursor('default');
    };
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (event.deltaY === 0) return;
      takeOver();
      const { x, y } = local(event);
      scene.view = zoomAt(scene.view, x, y, event.deltaY < 0 ? WHEEL_STEP : 1 / WHEEL_STEP);
    };
    element.addEventListener('pointerdown', onDown);
    element.addEventListener('pointermove', onMove);
    element.addEventListener('pointerup', onUp);
    element.addEventListener('pointercancel', onUp);
    element.addEventListener('pointerleave', onLeave);
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      element.removeEventListener('pointerdown', onDown);
      element.removeEventListener('pointermove', onMove);
      element.removeEventListener('pointerup', onUp);
      element.removeEventListener('pointercancel', onUp);
      element.removeEventListener('pointerleave', onLeave);
      element.removeEventListener('wheel', onWheel);
    };
  }, [graph]);

  const links = graph?.edges.length ?? 0;
  return (
    <div className="memory-graph">
      <div className="memory-graph-canvas" ref={host}>
        {graph === null ? (
          <p className="memory-graph-state">Building graph…</p>
        ) : graph.nodes.length === 0 ? (
          <p className="memory-graph-state">No connections yet — capture a session to populate the graph.</p>
        ) : (
          <>
            <canvas ref={canvas} style={{ cursor }} aria-hidden="true" />
            {/* What the canvas shows, for screen readers. */}
            <ul className="visually-hidden" aria-label="Graph nodes">
              {graph.nodes.map((node) => (
                <li key={node.id} data-node-id={node.id}>
                  {TYPE_NAMES[node.type]}: {node.label}
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <footer className="memory-graph-foot">
        <div className="memory-legend">
          <span>
            <i className="dot workspace" /> Workspace
          </span>
          <span>
            <i className="dot session" /> Session
          </span>
          <span>
            <i className="dot note" /> Note
          </span>
          <span>
            <i className="dot agent" /> Agent
          </span>
        </div>
        {graph && graph.nodes.length > 0 && (
          <span className="memory-graph-stats">
            {graph.nodes.length} nodes · {links} links · drag to move · scroll to zoom · click a node to open
          </span>
        )}
      </footer>
    </div>
  );
}
