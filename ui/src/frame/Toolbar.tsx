import { Fragment, useCallback, useLayoutEffect, useRef, useState } from 'react';
import { useDismiss } from '../hooks/useDismiss';
import { usePanelActivity } from '../panels/hooks';
import { GROUP_ORDER, PANELS, type PanelEntry } from '../panels/registry';
import { isPanelOpenIn, useStore, store, FONT_SIZE_DEFAULT } from '../state/store';
import { GRID_PANE_LIMIT, type WorkspaceRecord } from '../state/types';
import { AgentMenu } from './paneApi';
import { suppressContextMenu } from './contextMenu';
import { fontPercent } from './layout';
import { PanelPopover } from './panelView';
import { nextCollapsed } from './toolbarFit';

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

// The toggles in toolbar order: every registry entry that has one, by group, then the sound switch at the
// end of the last group. When the toolbar is too narrow they move, from the right end, into the "More" menu.
interface ToolItem {
  id: string;
  label: string;
  openTitle: string;
  closeTitle: string;
  group: string;
  entry?: PanelEntry;
}

const PANEL_ITEMS: ToolItem[] = GROUP_ORDER.flatMap((group) =>
  PANELS.filter((entry) => entry.toolbar?.group === group).map((entry) => ({ id: entry.id, ...entry.toolbar!, entry })),
);
const TOOL_ITEMS: ToolItem[] = [
  ...PANEL_ITEMS,
  {
    id: 'sounds',
    label: 'Sounds',
    openTitle: 'Enable completion sounds',
    closeTitle: 'Disable completion sounds',
    group: GROUP_ORDER[GROUP_ORDER.length - 1],
  },
];
// Gap between toolbar items (CSS `.toolbar` gap) and the "More" button's fixed width.
const GAP_PX = 6;
const MORE_PX = 30 + GAP_PX;

function toggleItem(item: ToolItem, sound: boolean): void {
  if (item.entry) store.togglePanel(item.entry.id);
  else store.setSound(!sound);
}

// One selector for every toggle's pressed state, as a string so that the toolbar re-renders only on a change.
function usePressed(): (item: ToolItem) => boolean {
  const flags = useStore(
    (s) => TOOL_ITEMS.map((item) => (item.entry ? isPanelOpenIn(s, item.entry.id) : s.app.soundNotificationsEnabled) ? '1' : '0').join(''),
  );
  return (item) => flags[TOOL_ITEMS.indexOf(item)] === '1';
}

function MoreMenu({ items, pressed, sound }: { items: ToolItem[]; pressed(item: ToolItem): boolean; sound: boolean }) {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(open, ref, useCallback(() => setOpen(false), []));
  return (
    <div className="popover-anchor toolbar-more" ref={ref}>
      <button
        type="button"
        className={`tool-button more-button${items.some((item) => item.entry && pressed(item)) ? ' holds-pressed' : ''}`}
        title="More tools"
        aria-label="More tools"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
      >
        <svg viewBox="0 0 16 16" aria-hidden="true">
          <circle cx="3.5" cy="8" r="1.4" />
          <circle cx="8" cy="8" r="1.4" />
          <circle cx="12.5" cy="8" r="1.4" />
        </svg>
      </button>
      {open && (
        <div className="toolbar-menu" role="menu" aria-label="More tools">
          {items.map((item, index) => (
            <Fragment key={item.id}>
              {index > 0 && items[index - 1].group !== item.group && <div className="toolbar-menu-rule" role="separator" />}
              <button
                type="button"
                role="menuitemcheckbox"
                aria-checked={pressed(item)}
                title={pressed(item) ? item.closeTitle : item.openTitle}
                onClick={() => {
                  setOpen(false);
                  toggleItem(item, sound);
                }}
              >
                <span className="toolbar-menu-check" aria-hidden="true">
                  {pressed(item) ? '✓' : ''}
                </span>
                {item.label}
              </button>
            </Fragment>
          ))}
        </div>
      )}
      {/* A popover whose toggle is in the menu opens under the menu's button instead. */}
      {items.map((item) => item.entry?.placement === 'popover' && <PanelPopover key={item.id} entry={item.entry} />)}
    </div>
  );
}

export function Toolbar({ workspace }: { workspace: WorkspaceRecord }) {
  const fontSize = useStore((s) => s.ui.fontSize);
  const sound = useStore((s) => s.app.soundNotificationsEnabled);
  const panelPressed = usePressed();
  // A panel's toggle stays pressed while it is at work (a dictation), its view open or not.
  const activity = usePanelActivity();
  const recording = activity?.state === 'recording';
  const pressed = (item: ToolItem) => panelPressed(item) || item.id === activity?.panel;
  const full = workspace.terminals.length >= GRID_PANE_LIMIT;

  // How many toggles, from the right end, are in the "More" menu; measured after each layout.
  const [collapsed, setCollapsed] = useState(0);
  const barRef = useRef<HTMLDivElement>(null);
  const nameRef = useRef<HTMLSpanElement>(null);
  const spacerRef = useRef<HTMLDivElement>(null);
  const widths = useRef(new Map<string, number>());
  // Steps taken for the same toolbar width and contents: a bound, so that no measuring quirk can keep the
  // toolbar changing back and forth.
  const steps = useRef({ key: '', count: 0 });
  const shown = TOOL_ITEMS.slice(0, TOOL_ITEMS.length - collapsed);
  const hidden = TOOL_ITEMS.slice(TOOL_ITEMS.length - collapsed);

  useLayoutEffect(() => {
    const bar = barRef.current;
    const name = nameRef.current;
    const spacer = spacerRef.current;
    if (!bar || !name || !spacer) return;
    const measure = () => {
      for (const el of bar.querySelectorAll<HTMLElement>('[data-tool-id]')) {
        widths.current.set(el.dataset.toolId!, el.offsetWidth + GAP_PX);
      }
      const next = nextCollapsed({
        collapsed,
        total: TOOL_ITEMS.length,
        spare: spacer.offsetWidth,
        nameShown: name.clientWidth,
        nameWhole: name.scrollWidth,
        overflowing: bar.scrollWidth > bar.clientWidth + 1,
        widths: [...TOOL_ITEMS].reverse().map((item) => widths.current.get(item.id) ?? 90),
        moreWidth: MORE_PX,
      });
      const key = `${bar.clientWidth}|${workspace.name}|${fontSize}|${workspace.terminals.length}`;
      if (steps.current.key !== key) steps.current = { key, count: 0 };
      if (next !== collapsed && steps.current.count++ < 2 * TOOL_ITEMS.length) setCollapsed(next);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(bar);
    return () => observer.disconnect();
  });

  return (
    <div
      ref={barRef}
      className={`toolbar${recording ? ' recording' : ''}`}
      role="toolbar"
      aria-label="Workspace toolbar"
      data-recording={recording || undefined}
      onContextMenu={suppressContextMenu}
    >
      <div className="toolbar-title">
        <span ref={nameRef} className="toolbar-name" title={`${workspace.name}\n${workspace.cwd}`}>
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
      <div ref={spacerRef} className="toolbar-spacer" />
      {shown.map((item, index) => {
        const button = (
          <Toggle
            label={item.label}
            pressed={pressed(item)}
            openTitle={item.openTitle}
            closeTitle={item.closeTitle}
            onClick={() => toggleItem(item, sound)}
          />
        );
        return (
          <Fragment key={item.id}>
            {index > 0 && shown[index - 1].group !== item.group && <span className="toolbar-separator" role="separator" />}
            {item.entry?.placement === 'popover' ? (
              <div className="popover-anchor" data-tool-id={item.id}>
                {button}
                <PanelPopover entry={item.entry} />
              </div>
            ) : (
              <span className="toolbar-item" data-tool-id={item.id}>
                {button}
              </span>
            )}
          </Fragment>
        );
      })}
      {hidden.length > 0 && <MoreMenu items={hidden} pressed={pressed} sound={sound} />}
      <span className="toolbar-separator" role="separator" />
      <button type="button" className="tool-button" disabled={!workspace.activeTerminalId} onClick={() => store.closeActivePane()}>
        Close active pane
      </button>
      <AgentMenu disabled={full} onOpen={(definition) => store.openPane(workspace.id, definition)} />
    </div>
  );
}
