// The side panels right of the workspace body, in registry order: each slot has its place, width and resize
// handle; the view inside, header and all, is the entry's.
import { useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { panelWidth, panelsPlaced, type PanelEntry, type PanelId } from '../panels/registry';
import { isPanelOpenIn, store, useStore, type Snapshot } from '../state/store';
import { usePanelContextMenu } from './contextMenu';
import { dragWidth, maxPanelWidth } from './layout';
import { PanelContent, usePanelProps } from './panelView';

const SIDE_PANELS = panelsPlaced('side');

function ResizeHandle({ panel, width }: { panel: PanelId; width: number }) {
  const drag = useRef<{ startX: number; startWidth: number; max: number } | null>(null);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    // The limit is fixed for the whole drag so the panel does not jump while the window moves under it.
    drag.current = { startX: event.clientX, startWidth: width, max: maxPanelWidth(panel, window.innerWidth) };
    document.body.classList.add('resizing');
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    store.setPanelWidth(panel, dragWidth(panel, current.startWidth, current.startX, event.clientX, current.max));
  };
  const onPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    drag.current = null;
    document.body.classList.remove('resizing');
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
  };

  return (
    <div
      className="resize-handle"
      role="separator"
      aria-orientation="vertical"
      aria-label={`Resize ${panel} panel`}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
    />
  );
}

function PanelSlot({ entry, width }: { entry: PanelEntry; width: number }) {
  const props = usePanelProps(entry);
  const { maximized } = props;
  const { onContextMenu, menu } = usePanelContextMenu();
  return (
    <section
      className={`side-panel${maximized ? ' maximized' : ''}`}
      style={maximized ? undefined : { width }}
      aria-label={entry.title}
      onContextMenu={onContextMenu}
    >
      {entry.resizable && !maximized && <ResizeHandle panel={entry.id} width={width} />}
      <div className="side-panel-body">
        <PanelContent entry={entry} props={props} />
      </div>
      {menu}
    </section>
  );
}

function openSidePanels(snapshot: Snapshot): PanelId[] {
  return SIDE_PANELS.filter((entry) => isPanelOpenIn(snapshot, entry.id)).map((entry) => entry.id);
}

export function SidePanels() {
  const app = useStore((s) => s.app);
  const maximized = useStore((s) => s.ui.panelMaximized);
  const serials = useStore((s) => s.ui.panelSerial);
  // A text, so that the busy flags and other memory-only changes do not re-render the panels.
  const openIds = useStore((s) => openSidePanels(s).join(' '));
  const open = SIDE_PANELS.filter((entry) => openIds.split(' ').includes(entry.id));
  if (open.length === 0) return null;
  const shown = maximized ? open.filter((entry) => entry.id === maximized) : open;
  return (
    <div className={`side-panels${maximized ? ' maximized' : ''}`}>
      {shown.map((entry) => (
        // A panel created afresh at each opening gets a new key each time.
        <PanelSlot key={`${entry.id}:${serials[entry.id] ?? 0}`} entry={entry} width={panelWidth(entry, app)} />
      ))}
    </div>
  );
}
