// The grid of a "tabs" workspace: up to four equal columns, equal rows, one pane optionally maximized.
import { useRef, useState, type DragEvent } from 'react';

import { agentByKind } from '../agents/catalogue';
import { gridColumns, gridRows, lastFolderComponent } from '../logic/paneGeometry';
import type { TerminalRecord, WorkspaceRecord } from '../state/types';
import { carries, useDragTarget } from './dragTarget';
import { EmptyState } from './EmptyState';
import { sessionById } from './registry';
import { TerminalPaneView } from './TerminalPaneView';
import type { PaneCallbacks } from './types';
import './panes.css';

export const PANE_DRAG_TYPE = 'application/x-korvel-terminal';

export interface PaneGridProps {
  workspace: WorkspaceRecord;
  visible: boolean;
  themeName: string;
  fontSize: number;
  maximizedId: string | null;
  callbacks: PaneCallbacks;
  onActivate(paneId: string): void;
  onRename(paneId: string, title: string): void;
  onToggleMaximize(paneId: string): void;
  onClose(paneId: string): void;
  onSwap(a: string, b: string): void;
  onOpenDefault(): void;
  // The pane a dictation targets, shown in its header while the dictation is not idle.
  dictation?: { paneId: string; state: 'recording' | 'transcribing' } | null;
}

export function PaneGrid(props: PaneGridProps) {
  const { workspace, visible, maximizedId } = props;
  const terminals = workspace.terminals;
  if (terminals.length === 0) {
    return (
      <div className="pane-grid-empty" hidden={!visible}>
        <EmptyState onNewTerminal={props.onOpenDefault} />
      </div>
    );
  }
  const maximized = maximizedId && terminals.some((t) => t.id === maximizedId) ? maximizedId : null;
  const shown = maximized ? 1 : terminals.length;
  return (
    <div
      className="pane-grid"
      hidden={!visible}
      style={{
        gridTemplateColumns: `repeat(${gridColumns(shown)}, minmax(0, 1fr))`,
        gridTemplateRows: `repeat(${gridRows(shown)}, minmax(0, 1fr))`,
      }}
    >
      {terminals.map((record) => (
        <PaneFrame
          key={record.id}
          {...props}
          record={record}
          active={workspace.activeTerminalId === record.id}
          maximized={maximized === record.id}
          hidden={maximized !== null && maximized !== record.id}
        />
      ))}
    </div>
  );
}

interface FrameProps extends PaneGridProps {
  record: TerminalRecord;
  active: boolean;
  maximized: boolean;
  hidden: boolean;
}

const carriesPane = carries(PANE_DRAG_TYPE);

function PaneFrame(props: FrameProps) {
  const { record, active, maximized, hidden, visible, workspace } = props;
  const [renaming, setRenaming] = useState(false);
  const id = record.id;

  const onDragStart = (event: DragEvent) => {
    event.dataTransfer.setData(PANE_DRAG_TYPE, id);
    event.dataTransfer.setData('text/plain', id);
    event.dataTransfer.effectAllowed = 'move';
  };
  const swap = useDragTarget(carriesPane, 'move', (event) => {
    const other = event.dataTransfer.getData(PANE_DRAG_TYPE);
    if (other && other !== id && workspace.terminals.some((t) => t.id === other)) props.onSwap(other, id);
  });

  const folder = lastFolderComponent(record.cwd);
  // The header's buttons and the rename field hand the keyboard back to the terminal once they are done
  // with it: at once, so that keys typed right after reach it, and again once React has laid the grid out
  // anew.
  const focusTerminal = () => {
    sessionById(id)?.focus();
    requestAnimationFrame(() => sessionById(id)?.focus());
  };
  return (
    <section
      className="pane-frame"
      hidden={hidden}
      data-swap-target={swap.over ? 'true' : undefined}
      data-active={active ? 'true' : undefined}
      aria-label={record.title}
      onMouseDownCapture={(event) => {
        // Closing a pane that is not active must leave the active one as it is.
        if (event.target instanceof Element && event.target.closest('.pane-close')) return;
        if (!active) props.onActivate(id);
      }}
      {...swap.handlers}
    >
      <header className="pane-header" draggable={!renaming} onDragStart={onDragStart}>
        <span className="pane-drag-handle" aria-hidden="true">
          <svg viewBox="0 0 10 16">
            <circle cx="3" cy="3" r="1.3" />
            <circle cx="7" cy="3" r="1.3" />
            <circle cx="3" cy="8" r="1.3" />
            <circle cx="7" cy="8" r="1.3" />
            <circle cx="3" cy="13" r="1.3" />
            <circle cx="7" cy="13" r="1.3" />
          </svg>
        </span>
        <img className="pane-icon" src={`/agents/${agentByKind(record.kind).kind}.png`} alt="" width={16} height={16} />
        {renaming ? (
          <RenameField
            title={record.title}
            onDone={(title, byKey) => {
              setRenaming(false);
              if (title !== null) props.onRename(id, title);
              if (byKey) focusTerminal();
            }}
          />
        ) : (
          <span className="pane-title" title={`${record.title} . ${record.cwd}`} onDoubleClick={() => setRenaming(true)}>
            {record.title}
          </span>
        )}
        <span className="pane-place">
          <span className="pane-separator" aria-hidden="true">
            .
          </span>
          <span className="pane-folder" title={record.cwd}>
            {folder}
          </span>
        </span>
        {props.dictation?.paneId === id && <DictationIndicator state={props.dictation.state} />}
        <span className="pane-header-spacer" />
        <button
          type="button"
          className="pane-header-button"
          title="Rename terminal"
          aria-label="Rename terminal"
          onClick={() => setRenaming(true)}
        >
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M3 13l1-3.5L10.5 3 13 5.5 6.5 12 3 13z" />
          </svg>
        </button>
        <button
          type="button"
          className="pane-header-button"
          title={maximized ? 'Restore terminal' : 'Maximize terminal'}
          aria-label={maximized ? 'Restore terminal' : 'Maximize terminal'}
          aria-pressed={maximized}
          onClick={() => {
            props.onToggleMaximize(id);
            focusTerminal();
          }}
        >
          <svg viewBox="0 0 16 16" aria-hidden="true">
            {maximized ? <path d="M6 3v3H3M10 3v3h3M6 13v-3H3M10 13v-3h3" /> : <path d="M3 6V3h3M13 6V3h-3M3 10v3h3M13 10v3h-3" />}
          </svg>
        </button>
        <button
          type="button"
          className="pane-header-button pane-close"
          title="Close terminal"
          aria-label="Close terminal"
          onClick={() => props.onClose(id)}
        >
          <svg viewBox="0 0 16 16" aria-hidden="true">
            <path d="M4 4l8 8M12 4l-8 8" />
          </svg>
        </button>
      </header>
      <div className="pane-body">
        <TerminalPaneView
          record={record}
          active={active}
          visible={visible && !hidden}
          themeName={props.themeName}
          fontSize={props.fontSize}
          callbacks={props.callbacks}
          maximized={maximized}
        />
      </div>
    </section>
  );
}

function DictationIndicator({ state }: { state: 'recording' | 'transcribing' }) {
  return (
    <span className="pane-dictation" data-state={state} title={`KVvoice ${state}`} role="status" aria-label={`KVvoice ${state}`}>
      <svg viewBox="0 0 16 16" aria-hidden="true">
        <rect x="5.5" y="2" width="5" height="8" rx="2.5" />
        <path d="M3.5 7.5a4.5 4.5 0 0 0 9 0M8 12v2" />
      </svg>
      {[0, 1, 2, 3, 4].map((bar) => (
        <i key={bar} style={{ animationDelay: `${bar * 0.12}s` }} />
      ))}
    </span>
  );
}

// Commits a trimmed, non-empty, changed title on Enter or when left; Escape cancels. `onDone(null)` means
// nothing to commit; `byKey` that Enter or Escape ended it, rather than the user going elsewhere.
function RenameField({ title, onDone }: { title: string; onDone(title: string | null, byKey: boolean): void }) {
  const [value, setValue] = useState(title);
  const finished = useRef(false);
  const finish = (commit: boolean, byKey: boolean) => {
    if (finished.current) return;
    finished.current = true;
    const next = value.trim();
    onDone(commit && next && next !== title ? next : null, byKey);
  };
  return (
    <input
      className="pane-title-input"
      aria-label="Terminal name"
      value={value}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => setValue(event.target.value)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') finish(true, true);
        else if (event.key === 'Escape') finish(false, true);
      }}
      onBlur={() => finish(true, false)}
      onMouseDown={(event) => event.stopPropagation()}
    />
  );
}
