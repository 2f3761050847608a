import { useEffect, useMemo, useState } from 'react';
import { DEFAULT_AGENT } from './agents/catalogue';
import { Launcher } from './launcher/Launcher';
import { RestoreDialog } from './launcher/RestoreDialog';
import { LoadingScreen, LOADING_SCREEN_MS } from './frame/LoadingScreen';
import { SettingsDialog } from './frame/SettingsDialog';
import { SidePanels } from './frame/SidePanels';
import { Sidebar } from './frame/Sidebar';
import { Toolbar } from './frame/Toolbar';
import { suppressContextMenu } from './frame/contextMenu';
import { installLifecycle } from './frame/lifecycle';
import { EmptyState, PaneViewsPending, preloadPaneViews, usePaneViews, type PaneCallbacks, type PaneViews } from './frame/paneApi';
import { PanelPages, PanelPopover } from './frame/panelView';
import { installShortcuts } from './frame/shortcuts';
import { installPanels, usePanelActivity } from './panels/hooks';
import { panelsPlaced } from './panels/registry';
import { store, useStore } from './state/store';
import type { WorkspaceRecord } from './state/types';
import { applyTheme } from './themes/apply';

const PAGES = panelsPlaced('page');
const POPOVERS = panelsPlaced('popover');

// Without a grid toolbar (no workspace, or a canvas), a popover opened from elsewhere (the dictation hotkey)
// still shows, at the toolbar's place.
function LoosePopovers() {
  return (
    <div className="popover-anchor loose-popovers">
      {POPOVERS.map((entry) => (
        <PanelPopover key={entry.id} entry={entry} />
      ))}
    </div>
  );
}

function GridWorkspace({
  workspace,
  visible,
  callbacks,
  PaneGrid,
}: {
  workspace: WorkspaceRecord;
  visible: boolean;
  callbacks: PaneCallbacks;
  PaneGrid: PaneViews['PaneGrid'];
}) {
  const themeName = useStore((s) => s.app.themeName);
  const fontSize = useStore((s) => s.ui.fontSize);
  const maximizedId = useStore((s) => s.ui.maximized[workspace.id] ?? null);
  const activity = usePanelActivity();
  const paneId = activity?.paneId ?? null;
  const state = activity?.state ?? null;
  const dictation = useMemo(() => (paneId && state ? { paneId, state } : null), [paneId, state]);
  const id = workspace.id;
  return (
    <div className={`workspace-layer${visible ? ' visible' : ''}`} aria-hidden={!visible} data-workspace-id={id}>
      <PaneGrid
        workspace={workspace}
        visible={visible}
        themeName={themeName}
        fontSize={fontSize}
        maximizedId={maximizedId}
        dictation={dictation}
        callbacks={callbacks}
        onActivate={(paneId) => store.setActivePane(id, paneId)}
        onRename={(paneId, title) => store.renamePane(id, paneId, title)}
        onToggleMaximize={(paneId) => store.toggleMaximize(id, paneId)}
        onClose={(paneId) => store.closePane(id, paneId)}
        onSwap={(a, b) => store.swapPanes(id, a, b)}
        onOpenDefault={() => store.openPane(id, DEFAULT_AGENT)}
      />
    </div>
  );
}

function MainArea() {
  const workspaces = useStore((s) => s.app.workspaces);
  const activeId = useStore((s) => s.app.activeWorkspaceId);
  const callbacks = useMemo<PaneCallbacks>(
    () => ({
      onExit: (paneId, code) => store.onPaneExit(paneId, code),
      onTaskStatus: (paneId, status, taskId) => store.onTaskStatus(paneId, status, taskId),
      onCommandComplete: (paneId) => store.onCommandComplete(paneId),
      onBusyChange: (paneId, busy) => store.onBusyChange(paneId, busy),
      onSkillDrop: (paneId, skillId) => store.applySkillToPane(paneId, skillId),
    }),
    [],
  );
  const active = workspaces.find((workspace) => workspace.id === activeId);
  const paneViews = usePaneViews();
  const views = paneViews.views;

  if (workspaces.length === 0) {
    return (
      <main className="main" onContextMenu={suppressContextMenu}>
        <LoosePopovers />
        <div className="empty-host">
          <EmptyState onNewTerminal={() => store.openLauncher('replace')} />
        </div>
      </main>
    );
  }

  return (
    <main className="main">
      {active?.layout === 'tabs' ? <Toolbar workspace={active} /> : <LoosePopovers />}
      <div className="main-body">
        {/* Every workspace stays mounted so its panes keep running while another one is shown. */}
        <div className="workspace-stack" onContextMenu={suppressContextMenu}>
          {views ? (
            <>
              {workspaces
                .filter((workspace) => workspace.layout === 'tabs')
                .map((workspace) => (
                  <GridWorkspace
                    key={workspace.id}
                    workspace={workspace}
                    visible={workspace.id === activeId}
                    callbacks={callbacks}
                    PaneGrid={views.PaneGrid}
                  />
                ))}
              {workspaces
                .filter((workspace) => workspace.layout === 'canvas')
                .map((workspace) => (
                  <views.CanvasWorkspace key={workspace.id} workspace={workspace} visible={workspace.id === activeId} callbacks={callbacks} />
                ))}
            </>
          ) : (
            <div className="workspace-layer visible">
              <PaneViewsPending error={paneViews.error} onRetry={paneViews.retry} />
            </div>
          )}
        </div>
        <SidePanels />
      </div>
    </main>
  );
}

export function App() {
  const [loading, setLoading] = useState(true);
  const themeName = useStore((s) => s.app.themeName);
  const launcherOpen = useStore((s) => s.ui.launcherOpen);
  const launcherSerial = useStore((s) => s.ui.launcherSerial);
  const previousSession = useStore((s) => s.ui.previousSession);
  const settingsOpen = useStore((s) => s.ui.settingsOpen);

  useEffect(() => {
    const timer = window.setTimeout(() => setLoading(false), LOADING_SCREEN_MS);
    return () => window.clearTimeout(timer);
  }, []);
  // The terminal views are not in the first script: fetched while the loading screen shows, they are ready
  // by the time the launcher or the restore prompt opens a pane.
  useEffect(() => preloadPaneViews(), []);

  useEffect(() => applyTheme(themeName), [themeName]);
  useEffect(() => {
    // Before the shortcuts, so that they never see the dictation's hotkey.
    const panels = installPanels(store);
    const stopShortcuts = installShortcuts(store);
    store.onBeforeWorkspaceClose = panels.beforeWorkspaceClose;
    const stopLifecycle = installLifecycle(store, panels.beforeWindowClose);
    return () => {
      stopLifecycle();
      store.onBeforeWorkspaceClose = () => undefined;
      stopShortcuts();
      panels.dispose();
    };
  }, []);

  if (loading) return <LoadingScreen />;

  return (
    <div className="frame">
      <Sidebar />
      <MainArea />
      {launcherOpen && <Launcher key={launcherSerial} />}
      {previousSession && <RestoreDialog session={previousSession} />}
      <PanelPages entries={PAGES} />
      {settingsOpen && <SettingsDialog />}
    </div>
  );
}
