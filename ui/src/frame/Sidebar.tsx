import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { store, useStore } from '../state/store';
import type { LayoutMode, WorkspaceRecord } from '../state/types';
import { THEMES } from '../themes/themes';
import { PANEL_HOOKS } from '../panels/hooks';
import { CanvasIcon, CloseIcon, GearIcon, GridIcon, PlusIcon } from '../kit/icons';
import { suppressContextMenu } from './contextMenu';

// A panel's button opens the panel's own settings section.
const SIDEBAR_BUTTONS = PANEL_HOOKS.flatMap(({ sidebarButton, settings }) =>
  sidebarButton && settings ? [{ section: settings.section, Button: sidebarButton }] : [],
);

function WorkspaceRow({ workspace, active }: { workspace: WorkspaceRecord; active: boolean }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(workspace.name);
  const inputRef = useRef<HTMLInputElement>(null);
  // Escape ends the edit without a commit, but the blur that follows must not commit either.
  const cancelled = useRef(false);

  // A double-click on another workspace selects it first, and its active pane takes the keyboard on the next
  // frame: the field is focused after that, or the pane would take the typed name.
  useEffect(() => {
    if (!editing) return;
    const frame = requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [editing]);

  const beginEdit = () => {
    cancelled.current = false;
    setDraft(workspace.name);
    setEditing(true);
  };

  const commit = () => {
    if (cancelled.current) return;
    setEditing(false);
    const name = draft.trim();
    if (name && name !== workspace.name) store.renameWorkspace(workspace.id, name);
  };

  const onRowKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (editing || event.target !== event.currentTarget) return;
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      store.selectWorkspace(workspace.id);
    } else if (event.key === 'F2') {
      event.preventDefault();
      beginEdit();
    }
  };

  const Icon = workspace.layout === 'canvas' ? CanvasIcon : GridIcon;
  return (
    <div
      className={`ws-row${active ? ' active' : ''}`}
      role="button"
      tabIndex={0}
      aria-label={workspace.name}
      aria-current={active ? 'true' : undefined}
      onClick={() => !editing && store.selectWorkspace(workspace.id)}
      onDoubleClick={beginEdit}
      onKeyDown={onRowKey}
    >
      <Icon className="ws-icon" />
      {editing ? (
        <input
          ref={inputRef}
          className="ws-rename"
          aria-label="Workspace name"
          value={draft}
          onChange={(event) => setDraft(event.target.value)}
          onClick={(event) => event.stopPropagation()}
          onDoubleClick={(event) => event.stopPropagation()}
          onBlur={commit}
          onKeyDown={(event) => {
            event.stopPropagation();
            if (event.key === 'Enter') {
              event.preventDefault();
              commit();
            } else if (event.key === 'Escape') {
              event.preventDefault();
              cancelled.current = true;
              setEditing(false);
            }
          }}
        />
      ) : (
        <span className="ws-name" title={workspace.name}>
          {workspace.name}
        </span>
      )}
      <span className="ws-count" title="Open terminals">
        {workspace.terminals.length}
      </span>
      <button
        type="button"
        className="icon-button ws-close"
        title="Close workspace"
        aria-label={`Close workspace ${workspace.name}`}
        onClick={(event) => {
          event.stopPropagation();
          store.closeWorkspace(workspace.id);
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        <CloseIcon size={12} />
      </button>
    </div>
  );
}

function Group({
  title,
  layout,
  addLabel,
  emptyText,
  workspaces,
  activeId,
}: {
  title: string;
  layout: LayoutMode;
  addLabel: string;
  emptyText: string;
  workspaces: WorkspaceRecord[];
  activeId: string | null;
}) {
  const members = workspaces.filter((workspace) => workspace.layout === layout);
  return (
    <section className="sidebar-group" aria-label={title}>
      <header className="sidebar-group-head">
        <span>{title}</span>
        <button
          type="button"
          className="icon-button"
          title={addLabel}
          aria-label={addLabel}
          onClick={() => store.openLauncher('append', layout)}
        >
          <PlusIcon size={13} />
        </button>
      </header>
      {members.length === 0 ? (
        <p className="sidebar-empty">{emptyText}</p>
      ) : (
        members.map((workspace) => <WorkspaceRow key={workspace.id} workspace={workspace} active={workspace.id === activeId} />)
      )}
    </section>
  );
}

export function Sidebar() {
  const workspaces = useStore((s) => s.app.workspaces);
  const activeId = useStore((s) => s.app.activeWorkspaceId);
  const themeName = useStore((s) => s.app.themeName);

  return (
    <aside className="sidebar" onContextMenu={suppressContextMenu}>
      <div className="brand">
        <img className="brand-icon" src="/korvel-icon.png" alt="" width={26} height={26} />
        <div>
          <div className="brand-name">Korvel</div>
          <div className="brand-line">agent dev env</div>
        </div>
      </div>
      <nav className="sidebar-groups">
        <Group
          title="Workspaces"
          layout="tabs"
          addLabel="New workspace"
          emptyText="No workspaces open"
          workspaces={workspaces}
          activeId={activeId}
        />
        <Group title="Canvas" layout="canvas" addLabel="New canvas" emptyText="No canvases open" workspaces={workspaces} activeId={activeId} />
      </nav>
      <footer className="sidebar-foot">
        {SIDEBAR_BUTTONS.map(({ section, Button }) => (
          <Button key={section} onOpen={() => store.setUi({ settingsOpen: true, settingsSection: section })} />
        ))}
        <button type="button" className="sidebar-button" onClick={() => store.setUi({ settingsOpen: true, settingsSection: 'Appearance' })}>
          <GearIcon />
          <span>Settings</span>
        </button>
        <div className="theme-picker" role="group" aria-label="Theme">
          <span className="theme-picker-label">Theme</span>
          <div className="theme-swatches">
            {THEMES.map((theme) => (
              <button
                key={theme.name}
                type="button"
                className={`swatch${theme.name === themeName ? ' active' : ''}`}
                style={{ background: theme.swatch, ['--swatch-accent' as string]: theme.vars['--accent'] }}
                title={theme.label}
                aria-label={`Switch theme to ${theme.label}`}
                aria-pressed={theme.name === themeName}
                onClick={() => store.setTheme(theme.name)}
              />
            ))}
          </div>
        </div>
      </footer>
    </aside>
  );
}
