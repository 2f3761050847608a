// A canvas workspace: cards in world units on a surface that pans and zooms. The world layer moves with one
// transform; the view and the card being moved live here while the pointer is down and reach the store (and
// so the saved record) when it is released, so that a gesture neither re-renders the frame nor writes the
// record at every move.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';

import type { AgentDefinition } from '../../agents/catalogue';
import { desktopHandler } from '../../bridge/desktop';
import { useNativeViewsHidden } from '../../frame/nativeViews';
import { useDismiss } from '../../hooks/useDismiss';
import { HOME_PAGE } from '../../logic/address';
import { store, useStore } from '../../state/store';
import type { CardRect, Viewport, WorkspaceRecord } from '../../state/types';
import { Rendering } from '../session/render';
import type { PaneCallbacks } from '../types';
import { AddAgentsDialog } from './AddAgentsDialog';
import { BrowserCard } from './BrowserCard';
import { CanvasToolbar } from './CanvasToolbar';
import { TerminalCard } from './TerminalCard';
import { dialogCards, noCounts, type Counts } from './logic/adding';
import {
  DEFAULT_SURFACE,
  browserCardAt,
  cascadeCard,
  fitCards,
  gridCell,
  moveCard,
  moved,
  nearView,
  resizeCard,
  sizeChanged,
  toWorld,
  viewCentre,
  viewportOr,
  zoomStep,
  type CardKind,
  type Edge,
  type Point,
  type Size,
} from './logic/geometry';
import { GlobeIcon } from '../../kit/icons';
import './canvas.css';

export interface CanvasWorkspaceProps {
  workspace: WorkspaceRecord;
  visible: boolean;
  callbacks: PaneCallbacks;
}

interface Gesture {
  kind: 'pan' | 'drag' | 'resize';
  pointerId: number;
  start: Point;
  last: Point;
  moved: boolean;
  card?: { id: string; kind: CardKind; edge?: Edge };
}

// A card stays drawn this far (in screen pixels) outside the view, so that a pan shows it already drawn.
const DRAW_MARGIN = 400;
const KEY_PAN = 60;
// A wheel zoom is saved once the wheel has rested this long.
const WHEEL_SAVE_MS = 250;
// The grid layer reaches this far past each edge of the surface, more than the largest cell.
const GRID_BLEED = 64;
const IS_DESKTOP = desktopHandler(globalThis) !== undefined;

function mod(value: number, by: number): number {
  return ((value % by) + by) % by;
}

function surfacePoint(surface: HTMLElement, clientX: number, clientY: number): Point {
  const box = surface.getBoundingClientRect();
  return { x: clientX - box.left, y: clientY - box.top };
}

function cardOf(target: Element): { id: string; kind: CardKind } | null {
  const el = target.closest<HTMLElement>('[data-card-id]');
  return el ? { id: el.dataset.cardId!, kind: el.dataset.cardKind as CardKind } : null;
}

export function CanvasWorkspace({ workspace, visible, callbacks }: CanvasWorkspaceProps) {
  const id = workspace.id;
  const themeName = useStore((s) => s.app.themeName);
  const fontSize = useStore((s) => s.ui.fontSize);
  const framedOver = useNativeViewsHidden();

  const surfaceRef = useRef<HTMLDivElement>(null);
  const [surface, setSurface] = useState<Size>(DEFAULT_SURFACE);
  // The view while a gesture (or a resting wheel) has not yet been saved.
  const [liveView, setLiveView] = useState<Viewport | null>(null);
  const view = liveView ?? viewportOr(workspace.viewport, surface);
  // The zoom the terminals were last drawn at: while a wheel zoom differs from it they are not drawn.
  const savedZoom = viewportOr(workspace.viewport, surface).zoom;
  const viewRef = useRef(view);
  viewRef.current = view;
  // The card being dragged or resized, at its current rectangle.
  const [liveCard, setLiveCard] = useState<{ id: string; kind: CardKind; rect: CardRect; edge?: Edge } | null>(null);
  const gesture = useRef<Gesture | null>(null);
  const [gestureOn, setGestureOn] = useState(false);

  const [activeId, setActiveId] = useState<string | null>(workspace.activeTerminalId);
  // Stacking: the card activated last is on top.
  const [order, setOrder] = useState<Record<string, number>>({});
  const orderSerial = useRef(0);
  const activate = useCallback((cardId: string) => {
    setActiveId(cardId);
    setOrder((o) => (o[cardId] === orderSerial.current && orderSerial.current > 0 ? o : { ...o, [cardId]: ++orderSerial.current }));
  }, []);

  const [pickerOpen, setPickerOpen] = useState(false);
  const closePicker = useCallback(() => setPickerOpen(false), []);
  const [menu, setMenu] = useState<{ screen: Point; world: Point } | null>(null);
  const [dialog, setDialog] = useState<{ initial?: Partial<Counts> } | null>(null);

  // ---- the surface's size ----
  useLayoutEffect(() => {
    const el = surfaceRef.current!;
    const measure = () => {
      const next = { width: el.clientWidth, height: el.clientHeight };
      if (next.width === 0 && next.height === 0) return; // not laid out (hidden)
      setSurface((was) => (sizeChanged(was, next) ? next : was));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  // ---- saving the view ----
  const wheelTimer = useRef(0);
  const saveView = useCallback(
    (next: Viewport) => {
      window.clearTimeout(wheelTimer.current);
      wheelTimer.current = 0;
      store.setViewport(id, next);
      setLiveView(null);
    },
    [id],
  );
  useEffect(() => () => window.clearTimeout(wheelTimer.current), []);

  const zoomBy = useCallback(
    (direction: 1 | -1) => saveView(zoomStep(viewRef.current, direction, { x: surface.width / 2, y: surface.height / 2 })),
    [saveView, surface],
  );
  const resetZoom = useCallback(() => saveView({ panX: surface.width / 2, panY: surface.height / 2, zoom: 1 }), [saveView, surface]);
  const fitAll = useCallback(() => {
    const rects = [...workspace.terminals.flatMap((t) => (t.card ? [t.card] : [])), ...(workspace.browserCards ?? []).map((b) => b.card)];
    saveView(fitCards(rects, surface, viewRef.current));
  }, [saveView, surface, workspace]);

  // ---- adding ----
  const terminalCards = useMemo(() => workspace.terminals.filter((t) => t.card), [workspace.terminals]);
  const centre = () => viewCentre(viewRef.current, surface);
  const pick = (agent: AgentDefinition) => {
    setPickerOpen(false);
    // A custom agent needs its command: the dialog asks for it.
    if (agent.kind === 'custom') {
      setDialog({ initial: { custom: 1 } });
      return;
    }
    const card = cascadeCard(centre(), terminalCards.length);
    store.addTerminalCards(id, [{ definition: agent, card }]);
  };
  const addFromDialog = (counts: Counts, command: string) => {
    setDialog(null);
    store.addTerminalCards(id, dialogCards(counts, command, centre(), terminalCards.length));
  };
  // A card just added is the active one.
  const lastAdded = useRef(workspace.activeTerminalId);
  useEffect(() => {
    if (workspace.activeTerminalId && workspace.activeTerminalId !== lastAdded.current) activate(workspace.activeTerminalId);
    lastAdded.current = workspace.activeTerminalId;
  }, [workspace.activeTerminalId, activate]);

  const addBrowser = (world: Point) => {
    setMenu(null);
    const cardId = store.addBrowserCard(id, browserCardAt(world), HOME_PAGE);
    if (cardId) activate(cardId);
  };

  // Terminals are not redrawn while the view moves; they draw what they hold once it rests.
  const viewMoving = liveView !== null;
  useEffect(() => {
    if (!viewMoving) return;
    Rendering.holdWhileViewMoves(true);
    return () => Rendering.holdWhileViewMoves(false);
  }, [viewMoving]);

  // ---- pointer gestures ----
  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    // A wheel zoom still waiting to be saved is saved now, before a pan builds on it.
    if (wheelTimer.current) saveView(viewRef.current);
    const target = event.target as Element;
    if (target.closest('button, input, textarea, select, a, .canvas-control')) return;
    const card = cardOf(target);
    const edgeEl = target.closest<HTMLElement>('[data-edge]');
    const onHeader = target.closest('[data-card-header]');
    let next: Gesture['kind'];
    if (card && edgeEl) next = 'resize';
    else if (card && onHeader) next = 'drag';
    else if (card) {
      // The terminal, the address bar or the page take the press themselves.
      activate(card.id);
      return;
    } else {
      next = 'pan';
      setPickerOpen(false);
      setMenu(null);
      surfaceRef.current?.focus({ preventScroll: true });
    }
    event.preventDefault();
    const at = { x: event.clientX, y: event.clientY };
    gesture.current = {
      kind: next,
      pointerId: event.pointerId,
      start: at,
      last: at,
      moved: false,
      card: card ? { ...card, edge: edgeEl?.dataset.edge as Edge | undefined } : undefined,
    };
    if (card) activate(card.id);
    setGestureOn(true);
  };

  const rectOf = (cardId: string, kind: CardKind): CardRect | undefined =>
    kind === 'terminal' ? workspace.terminals.find((t) => t.id === cardId)?.card : workspace.browserCards?.find((b) => b.id === cardId)?.card;

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== event.pointerId) return;
    const at = { x: event.clientX, y: event.clientY };
    if (!g.moved) {
      if (!moved(g.start, at)) return;
      g.moved = true;
      // Captured only once it moves: a click or double-click on a header still reaches its title.
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // the pointer is already gone
      }
    }
    const dx = at.x - g.last.x;
    const dy = at.y - g.last.y;
    g.last = at;
    const v = viewRef.current;
    if (g.kind === 'pan') {
      setLiveView({ ...v, panX: v.panX + dx, panY: v.panY + dy });
      return;
    }
    const card = g.card!;
    setLiveCard((was) => {
      const from = was?.id === card.id ? was.rect : rectOf(card.id, card.kind);
      if (!from) return was;
      const rect = g.kind === 'drag' ? moveCard(from, dx, dy, v.zoom) : resizeCard(from, card.kind, card.edge ?? 'se', dx, dy, v.zoom);
      return { id: card.id, kind: card.kind, rect, edge: g.kind === 'resize' ? card.edge : undefined };
    });
  };

  const endGesture = (event: ReactPointerEvent<HTMLDivElement>) => {
    const g = gesture.current;
    if (!g || g.pointerId !== event.pointerId) return;
    gesture.current = null;
    setGestureOn(false);
    if (g.kind === 'pan') {
      if (g.moved) saveView(viewRef.current);
      return;
    }
    setLiveCard((was) => {
      if (was && g.moved) {
        if (was.kind === 'terminal') store.setTerminalCard(id, was.id, was.rect);
        else store.setBrowserCardRect(id, was.id, was.rect);
      }
      return null;
    });
  };

  // ---- wheel and keys ----
  useEffect(() => {
    const el = surfaceRef.current!;
    const onWheel = (event: WheelEvent) => {
      const target = event.target as Element;
      // Over a terminal, a page or a card's chrome the wheel scrolls what is there.
      if (target.closest('[data-card-body], [data-card-chrome]')) return;
      event.preventDefault();
      if (event.deltaY === 0) return;
      const next = zoomStep(viewRef.current, event.deltaY < 0 ? 1 : -1, surfacePoint(el, event.clientX, event.clientY));
      setLiveView(next);
      window.clearTimeout(wheelTimer.current);
      // The view as it is then: a pan may have moved it since.
      wheelTimer.current = window.setTimeout(() => saveView(viewRef.current), WHEEL_SAVE_MS);
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [saveView]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    const v = viewRef.current;
    const ctrl = event.ctrlKey || event.metaKey;
    const pans: Record<string, Point> = { ArrowLeft: { x: 1, y: 0 }, ArrowRight: { x: -1, y: 0 }, ArrowUp: { x: 0, y: 1 }, ArrowDown: { x: 0, y: -1 } };
    const step = event.shiftKey ? KEY_PAN * 4 : KEY_PAN;
    if (!ctrl && pans[event.key]) saveView({ ...v, panX: v.panX + pans[event.key].x * step, panY: v.panY + pans[event.key].y * step });
    else if (ctrl && event.key === '0') resetZoom();
    else if (ctrl && (event.key === '=' || event.key === '+')) zoomBy(1);
    else if (ctrl && (event.key === '-' || event.key === '_')) zoomBy(-1);
    else return;
    event.preventDefault();
  };

  // ---- context menu ----
  const menuRef = useRef<HTMLDivElement>(null);
  useDismiss(menu !== null, menuRef, useCallback(() => setMenu(null), []), { contextMenu: true, blurAndResize: true });
  const onContextMenu = (event: ReactMouseEvent<HTMLDivElement>) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (cardOf(event.target as Element)) return;
    const screen = surfacePoint(surfaceRef.current!, event.clientX, event.clientY);
    setPickerOpen(false);
    setMenu({ screen, world: toWorld(screen, viewRef.current) });
  };

  // ---- cards ----
  const onRename = useCallback((paneId: string, title: string) => store.renamePane(id, paneId, title), [id]);
  const onClose = useCallback((paneId: string) => store.closePane(id, paneId), [id]);
  const onNavigate = useCallback((cardId: string, url: string) => store.setBrowserCardUrl(id, cardId, url), [id]);
  const onCloseBrowser = useCallback((cardId: string) => store.closeBrowserCard(id, cardId), [id]);

  const overlayOpen = pickerOpen || menu !== null || dialog !== null;
  const nativeHidden = !visible || framedOver || overlayOpen;
  const layoutKey = `${view.panX},${view.panY},${view.zoom},${surface.width},${surface.height}`;
  const native = useMemo(
    () => (IS_DESKTOP ? { hidden: nativeHidden, surface: surfaceRef, layoutKey } : null),
    [nativeHidden, layoutKey],
  );

  const cell = gridCell(view.zoom);
  const zOf = (cardId: string) => order[cardId] ?? 0;
  const drawn = (rect: CardRect) => visible && nearView(rect, view, surface, DRAW_MARGIN);
  const moving = liveCard?.id;

  return (
    <div className={`workspace-layer canvas-workspace${visible ? ' visible' : ''}`} aria-hidden={!visible} data-workspace-id={id}>
      <div className="canvas-column">
        <CanvasToolbar
          name={workspace.name}
          cwd={workspace.cwd}
          agents={terminalCards.length}
          zoom={view.zoom}
          pickerOpen={pickerOpen}
          onTogglePicker={() => {
            setMenu(null);
            setPickerOpen((was) => !was);
          }}
          onClosePicker={closePicker}
          onPick={pick}
          onZoom={zoomBy}
          onResetZoom={resetZoom}
          onFit={fitAll}
        />
        <div
          ref={surfaceRef}
          className={`canvas-surface${gestureOn ? ' gesture' : ''}${gesture.current?.kind === 'pan' ? ' panning' : ''}`}
          tabIndex={0}
          aria-label="Canvas"
          data-zoom-keys
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={endGesture}
          onPointerCancel={endGesture}
          onKeyDown={onKeyDown}
          onContextMenu={onContextMenu}
        >
          {/* The grid moves as its own layer by less than a cell, so a pan repaints nothing. */}
          <div
            className={`canvas-grid${liveView ? ' moving-view' : ''}`}
            aria-hidden="true"
            style={{
              backgroundSize: `${cell}px ${cell}px`,
              transform: `translate(${mod(view.panX + GRID_BLEED, cell)}px, ${mod(view.panY + GRID_BLEED, cell)}px)`,
            }}
          />
          <div
            className={`canvas-world${liveView ? ' moving-view' : ''}${liveView && liveView.zoom !== savedZoom ? ' zooming' : ''}`}
            style={{ transform: `translate(${view.panX}px, ${view.panY}px) scale(${view.zoom})` }}
          >
            {terminalCards.map((record) => {
              const live = liveCard?.id === record.id ? liveCard : null;
              const rect = live?.rect ?? record.card!;
              return (
                <TerminalCard
                  key={record.id}
                  record={record}
                  rect={rect}
                  z={zOf(record.id)}
                  active={activeId === record.id}
                  drawn={drawn(rect)}
                  frozen={live?.edge ? record.card! : null}
                  moving={moving === record.id}
                  themeName={themeName}
                  fontSize={fontSize}
                  callbacks={callbacks}
                  onRename={onRename}
                  onClose={onClose}
                />
              );
            })}
            {(workspace.browserCards ?? []).map((card) => {
              const rect = liveCard?.id === card.id ? liveCard.rect : card.card;
              return (
                <BrowserCard
                  key={card.id}
                  card={card}
                  rect={rect}
                  z={zOf(card.id)}
                  active={activeId === card.id}
                  drawn={drawn(rect)}
                  moving={moving === card.id}
                  gesture={gestureOn}
                  native={native}
                  onNavigate={onNavigate}
                  onClose={onCloseBrowser}
                />
              );
            })}
          </div>
          {terminalCards.length === 0 && (workspace.browserCards ?? []).length === 0 && (
            <div className="canvas-empty">
              <p>An empty canvas.</p>
              <p className="canvas-empty-hint">Add an agent with +, or right-click for more.</p>
            </div>
          )}
          {menu && (
            <div
              ref={menuRef}
              className="context-menu canvas-menu"
              role="menu"
              aria-label="Canvas"
              style={{ left: Math.min(menu.screen.x, surface.width - 188), top: Math.min(menu.screen.y, surface.height - 132) }}
            >
              <button type="button" role="menuitem" onClick={() => (setMenu(null), setPickerOpen(true))}>
                Quick add agent
              </button>
              <button type="button" role="menuitem" onClick={() => (setMenu(null), setDialog({}))}>
                Add agents…
              </button>
              <div className="context-menu-rule" role="separator" />
              <button type="button" role="menuitem" onClick={() => addBrowser(menu.world)}>
                <GlobeIcon /> Browser
              </button>
            </div>
          )}
        </div>
      </div>
      {dialog && <AddAgentsDialog initial={dialog.initial ?? noCounts()} onAdd={addFromDialog} onCancel={() => setDialog(null)} />}
    </div>
  );
}
