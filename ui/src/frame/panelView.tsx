// What the frame gives a panel view: its props (the contract of panels/registry.ts) and a lazy mount.
import { Suspense, lazy, useMemo, type LazyExoticComponent } from 'react';
import type { PanelEntry, PanelId, PanelProps } from '../panels/registry';
import { PANEL_VIEWS, type PanelView } from '../panels/views';
import { isPanelOpenIn, store, useStore } from '../state/store';
import { isPopOutKind, type PopOutKind } from '../logic/popOut';
import { useNativeViewsHidden } from './nativeViews';
import { openPopOut } from './popOuts';

const popOutOpener = (kind: PopOutKind) => () => void openPopOut(kind, store.getSnapshot());

// One lazy component per entry for the page's life, so reopening a panel does not load it again.
const views = new Map<PanelId, LazyExoticComponent<PanelView>>();

function viewOf(entry: PanelEntry): LazyExoticComponent<PanelView> {
  let view = views.get(entry.id);
  if (!view) views.set(entry.id, (view = lazy(PANEL_VIEWS[entry.id])));
  return view;
}

export function usePanelOpen(entry: PanelEntry): boolean {
  return useStore((s) => isPanelOpenIn(s, entry.id));
}

export function usePanelProps(entry: PanelEntry): PanelProps {
  const workspaceId = useStore((s) => s.app.activeWorkspaceId);
  const root = useStore((s) => s.app.workspaces.find((w) => w.id === s.app.activeWorkspaceId)?.cwd ?? null);
  const activePaneId = useStore(
    (s) => s.app.workspaces.find((w) => w.id === s.app.activeWorkspaceId)?.activeTerminalId ?? null,
  );
  const maximized = useStore((s) => s.ui.panelMaximized === entry.id);
  const covered = useNativeViewsHidden();
  return useMemo(
    () => ({
      title: entry.title,
      workspaceId,
      root,
      activePaneId,
      maximized,
      popOut: false,
      covered,
      onClose: () => store.setPanelOpen(entry.id, false),
      onToggleMaximize: entry.maximizable ? () => store.togglePanelMaximized(entry.id) : undefined,
      onPopOut: entry.popOut && isPopOutKind(entry.id) ? popOutOpener(entry.id) : undefined,
    }),
    [entry, workspaceId, root, activePaneId, maximized, covered],
  );
}

// The view itself, loaded on first use; nothing is shown while it loads.
export function PanelContent({ entry, props }: { entry: PanelEntry; props: PanelProps }) {
  const View = viewOf(entry);
  return (
    <Suspense fallback={null}>
      <View {...props} />
    </Suspense>
  );
}

// The open full-frame pages (placement "page"), over the frame.
export function PanelPages({ entries }: { entries: readonly PanelEntry[] }) {
  return entries.map((entry) => <PanelPage key={entry.id} entry={entry} />);
}

function PanelPage({ entry }: { entry: PanelEntry }) {
  const open = usePanelOpen(entry);
  const props = usePanelProps(entry);
  if (!open) return null;
  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && props.onClose()}>
      <PanelContent entry={entry} props={props} />
    </div>
  );
}

// A popover's content, under its toolbar toggle.
export function PanelPopover({ entry }: { entry: PanelEntry }) {
  const open = usePanelOpen(entry);
  const props = usePanelProps(entry);
  return open ? <PanelContent entry={entry} props={props} /> : null;
}
