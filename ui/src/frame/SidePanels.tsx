// The side-panel slots to the right of the workspace body. The panels themselves arrive with their own
// features; each slot already has its place, width and resize handle.
import { useRef, type PointerEvent as ReactPointerEvent } from 'react';
import { store, useStore, type PanelName } from '../state/store';
import type { AppState } from '../state/types';
import { usePanelContextMenu } from './contextMenu';
import { CloseIcon } from './icons';
import { PANEL_LIMITS, dragWidth, type ResizablePanel } from './layout';

const FIXED_WIDTH = 360;

const PANELS: { name: PanelName; title: string; flag: keyof AppState }[] = [
  { name: 'browser', title: 'Browser', flag: 'browserOpen' },
  { name: 'tasks', title: 'Agent Tasks', flag: 'taskCenterOpen' },
  { name: 'skills', title: 'Agent Skills', flag: 'skillCenterOpen' },
  { name: 'preview', title: 'Project Preview', flag: 'previewOpen' },
  { name: 'git', title: 'Git', flag: 'gitPanelOpen' },
];

function widthOf(app: AppState, panel: PanelName): number {
  if (panel === 'browser') return app.browserWidth;
  if (panel === 'preview') return app.previewWidth;
  if (panel === 'git') return app.gitPanelWidth;
  return FIXED_WIDTH;
}

function ResizeHandle({ panel, width }: { panel: ResizablePanel; width: number }) {
  const drag = useRef<{ startX: number; startWidth: number; max: number } | null>(null);

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    // The limit is fixed for the whole drag so the panel does not jump while the window moves under it.
    drag.current = { startX: event.clientX, startWidth: width, max: PANEL_LIMITS[panel].max(window.innerWidth) };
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

function PanelSlot({ name, title, width }: { name: PanelName; title: string; width: number }) {
  const maximized = useStore((s) => s.ui.panelMaximized === name);
  const browserSerial = useStore((s) => s.ui.browserSerial);
  const { onContextMenu, menu } = usePanelContextMenu();
  const resizable = name === 'browser' || name === 'preview' || name === 'git';
  const canMaximize = name === 'preview' || name === 'git';
  return (
    <section
      key={name === 'browser' ? browserSerial : name}
      className={`side-panel${maximized ? ' maximized' : ''}`}
      style={maximized ? undefined : { width }}
      aria-label={title}
      onContextMenu={onContextMenu}
    >
      {resizable && !maximized && <ResizeHandle panel={name} width={width} />}
      <header className="side-panel-head">
        <span>{title}</span>
        <div className="side-panel-actions">
          {canMaximize && (
            <button
              type="button"
              className="icon-button"
              title={maximized ? 'Restore panel' : 'Maximize panel'}
              onClick={() => store.setUi({ panelMaximized: maximized ? null : name })}
            >
              {maximized ? '❐' : '□'}
            </button>
          )}
          <button type="button" className="icon-button" title="Hide panel" aria-label={`Hide ${title}`} onClick={() => store.togglePanel(name)}>
            <CloseIcon size={12} />
          </button>
        </div>
      </header>
      <div className="side-panel-body">
        <p className="panel-placeholder">{title}</p>
      </div>
      {menu}
    </section>
  );
}

export function SidePanels() {
  const app = useStore((s) => s.app);
  const maximized = useStore((s) => s.ui.panelMaximized);
  const open = PANELS.filter((panel) => Boolean(app[panel.flag]));
  if (open.length === 0) return null;
  const shown = maximized ? open.filter((panel) => panel.name === maximized) : open;
  return (
    <div className={`side-panels${maximized ? ' maximized' : ''}`}>
      {shown.map((panel) => (
        <PanelSlot key={panel.name} name={panel.name} title={panel.title} width={widthOf(app, panel.name)} />
      ))}
    </div>
  );
}
