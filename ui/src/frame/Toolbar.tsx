import { Fragment } from 'react';
import { GROUP_ORDER, PANELS, type PanelEntry } from '../panels/registry';
import { useStore, store, FONT_SIZE_DEFAULT } from '../state/store';
import { GRID_PANE_LIMIT, type WorkspaceRecord } from '../state/types';
import { AgentMenu } from './paneApi';
import { suppressContextMenu } from './contextMenu';
import { fontPercent } from './layout';
import { PanelPopover, usePanelOpen } from './panelView';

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

// Toggles for every registry entry that has one, by group, in registry order within a group.
const TOGGLE_GROUPS = GROUP_ORDER.map((group) => PANELS.filter((entry) => entry.toolbar?.group === group));

function PanelToggle({ entry }: { entry: PanelEntry }) {
  const pressed = usePanelOpen(entry);
  const toggle = entry.toolbar!;
  const button = (
    <Toggle label={toggle.label} pressed={pressed} openTitle={toggle.openTitle} closeTitle={toggle.closeTitle} onClick={() => store.togglePanel(entry.id)} />
  );
  if (entry.placement !== 'popover') return button;
  return (
    <div className="popover-anchor">
      {button}
      <PanelPopover entry={entry} />
    </div>
  );
}

export function Toolbar({ workspace }: { workspace: WorkspaceRecord }) {
  const fontSize = useStore((s) => s.ui.fontSize);
  const sound = useStore((s) => s.app.soundNotificationsEnabled);
  const full = workspace.terminals.length >= GRID_PANE_LIMIT;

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
      {TOGGLE_GROUPS.map((entries, index) => (
        <Fragment key={GROUP_ORDER[index]}>
          {index > 0 && <span className="toolbar-separator" role="separator" />}
          {entries.map((entry) => (
            <PanelToggle key={entry.id} entry={entry} />
          ))}
        </Fragment>
      ))}
      <Toggle
        label="Sounds"
        pressed={sound}
        openTitle="Enable completion sounds"
        closeTitle="Disable completion sounds"
        onClick={() => store.setSound(!sound)}
      />
      <span className="toolbar-separator" role="separator" />
      <button type="button" className="tool-button" disabled={!workspace.activeTerminalId} onClick={() => store.closeActivePane()}>
        Close active pane
      </button>
      <AgentMenu disabled={full} onOpen={(definition) => store.openPane(workspace.id, definition)} />
    </div>
  );
}
