import { useStore, store, FONT_SIZE_DEFAULT, type PanelName } from '../state/store';
import { GRID_PANE_LIMIT, type WorkspaceRecord } from '../state/types';
import { AgentMenu } from './paneApi';
import { suppressContextMenu } from './contextMenu';
import { fontPercent } from './layout';


function Toggle({ label, pressed, openTitle, closeTitle, onClick }: { label: string; pressed: boolean; openTitle: string; closeTitle: string; onClick(): void }) {
  return (
    <button
      type="button"
      className={`tool-button toggle${pressed ? ' pressed' : ''}`}
      title={pressed ? closeTitle : openTitle}
      aria-pressed={pressed}
      onClick={onClick}
    >
      {label}
    </button>
  );
}

const PANEL_TOGGLES: [PanelName, string, string, string][] = [
  ['browser', 'Browser', 'Open browser panel', 'Close browser panel'],
  ['preview', 'Preview', 'Open project preview', 'Close project preview'],
  ['git', 'Git', 'Open Git panel', 'Close Git panel'],
];

export function Toolbar({ workspace }: { workspace: WorkspaceRecord }) {
  const app = useStore((s) => s.app);
  const fontSize = useStore((s) => s.ui.fontSize);
  const memoryOpen = useStore((s) => s.ui.memoryOpen);
  const voiceMenuOpen = useStore((s) => s.ui.voiceMenuOpen);
  const full = workspace.terminals.length >= GRID_PANE_LIMIT;

  const openPanels: Record<PanelName, boolean> = {
    browser: app.browserOpen,
    tasks: app.taskCenterOpen,
    skills: app.skillCenterOpen,
    preview: app.previewOpen,
    git: app.gitPanelOpen,
  };
  const panelOpen = (panel: PanelName) => openPanels[panel];

  return (
    <div className="toolbar" role="toolbar" aria-label="Workspace toolbar" onContextMenu={suppressContextMenu}>
      <div className="toolbar-title">
        <span className="toolbar-name" title={workspace.cwd}>
          {workspace.name}
        </span>
        <span className="toolbar-count">
          {workspace.terminals.length}/{GRID_PANE_LIMIT}
        </span>
      </div>
      <div className="toolbar-group font-group" role="group" aria-label="Terminal font size">
        <button type="button" className="tool-button" title="Decrease terminal font size" onClick={() => store.changeFontSize(-1)}>
          -
        </button>
        <button type="button" className="tool-button font-value" title="Reset terminal font size" onClick={() => store.setFontSize(FONT_SIZE_DEFAULT)}>
          {fontPercent(fontSize)}
        </button>
        <button type="button" className="tool-button" title="Increase terminal font size" onClick={() => store.changeFontSize(1)}>
          +
        </button>
      </div>
      <div className="toolbar-spacer" />
      {PANEL_TOGGLES.map(([panel, label, openTitle, closeTitle]) => (
        <Toggle key={panel} label={label} pressed={panelOpen(panel)} openTitle={openTitle} closeTitle={closeTitle} onClick={() => store.togglePanel(panel)} />
      ))}
      <span className="toolbar-separator" role="separator" />
      <Toggle label="Tasks" pressed={panelOpen('tasks')} openTitle="Open task center" closeTitle="Close task center" onClick={() => store.togglePanel('tasks')} />
      <Toggle label="Skills" pressed={panelOpen('skills')} openTitle="Open skills" closeTitle="Close skills" onClick={() => store.togglePanel('skills')} />
      <Toggle
        label="Memory"
        pressed={memoryOpen}
        openTitle="Open agent memory"
        closeTitle="Close memory"
        onClick={() => store.setUi({ memoryOpen: !memoryOpen })}
      />
      <span className="toolbar-separator" role="separator" />
      <div className="voice-anchor">
        <Toggle
          label="KVvoice"
          pressed={voiceMenuOpen}
          openTitle="Open KVvoice"
          closeTitle="Close KVvoice"
          onClick={() => store.setUi({ voiceMenuOpen: !voiceMenuOpen })}
        />
        {voiceMenuOpen && (
          <div className="popover voice-popover" role="dialog" aria-label="KVvoice">
            <strong>KVvoice</strong>
            <p>Push-to-talk dictation into the active pane is coming soon.</p>
            <p className="muted">Hotkey: {app.kvVoiceHotkey.label}</p>
          </div>
        )}
      </div>
      <Toggle
        label="Sounds"
        pressed={app.soundNotificationsEnabled}
        openTitle="Enable completion sounds"
        closeTitle="Disable completion sounds"
        onClick={() => store.setSound(!app.soundNotificationsEnabled)}
      />
      <span className="toolbar-separator" role="separator" />
      <button type="button" className="tool-button" disabled={!workspace.activeTerminalId} onClick={() => store.closeActivePane()}>
        Close active pane
      </button>
      <AgentMenu disabled={full} onOpen={(definition) => store.openPane(workspace.id, definition)} />
    </div>
  );
}
