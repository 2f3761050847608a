// Hosts one pane's terminal. The widget lives in a TerminalSession, outside React: re-renders only pass
// settings and record changes on, and output never causes a render.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type DragEvent, type MouseEvent } from 'react';

import { saveBytesToTemp } from '../bridge/commands';
import { saveDroppedFiles } from '../logic/dropPaths';
import { SKILL_DATA_TYPE, skillIdFromText } from '../logic/skills';
import { clampMenu } from '../logic/paneGeometry';
import type { TerminalRecord } from '../state/types';
import { terminalTheme } from '../themes/themes';
import { carries, useDragTarget } from './dragTarget';
import { subscribeNativeDrops } from './nativeDrop';
import { PaneContextMenu, type PaneMenuState } from './PaneContextMenu';
import { acquireSession, releaseSession } from './registry';
import { TerminalSession } from './TerminalSession';
import type { PaneCallbacks } from './types';
import './panes.css';

export interface TerminalPaneViewProps {
  record: TerminalRecord;
  active: boolean;
  visible: boolean;
  themeName: string;
  fontSize: number;
  callbacks: PaneCallbacks;
  // Shown maximized by its host: a busy border then takes the accent colour, as for the active pane.
  maximized?: boolean;
}

const carriesFiles = carries('Files');
const carriesSkill = carries(SKILL_DATA_TYPE);
// Plain text may name a skill, unless the drag is one of the page's own (a pane header carries text too).
const carriesText = (event: DragEvent) => {
  const types = Array.from(event.dataTransfer.types);
  return types.includes('text/plain') && !types.some((type) => type.startsWith('application/x-korvel-'));
};
// A skill arrives under its own type, or as "korvel-skill:<id>" text that can only be read on the drop.
const carriesDrop = (event: DragEvent) => carriesFiles(event) || carriesSkill(event) || carriesText(event);

function droppedSkill(data: DataTransfer): string | null {
  return data.getData(SKILL_DATA_TYPE).trim() || skillIdFromText(data.getData('text/plain'));
}

export function TerminalPaneView({
  record,
  active,
  visible,
  themeName,
  fontSize,
  callbacks,
  maximized = false,
}: TerminalPaneViewProps) {
  const rootRef = useRef<HTMLDivElement>(null);
  const hostRef = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<TerminalSession | null>(null);
  // The props the session starts with, read when the view mounts.
  const latest = useRef({ record, themeName, fontSize, callbacks });
  latest.current = { record, themeName, fontSize, callbacks };
  const [menu, setMenu] = useState<PaneMenuState | null>(null);
  const [dropsFiles, setDropsFiles] = useState(true);

  const id = record.id;
  useLayoutEffect(() => {
    const { record: first, ...settings } = latest.current;
    const session = acquireSession(first, settings, (r, s) => new TerminalSession(r, s));
    sessionRef.current = session;
    session.attach(hostRef.current!);
    const root = rootRef.current!;
    const offBusy = session.onBusy((busy) => {
      if (busy) root.setAttribute('data-busy', 'true');
      else root.removeAttribute('data-busy');
    });
    const offDrops = subscribeNativeDrops();
    return () => {
      offBusy();
      offDrops();
      sessionRef.current = null;
      releaseSession(id);
    };
  }, [id]);

  useEffect(() => sessionRef.current?.setCallbacks(callbacks), [callbacks]);
  useEffect(() => sessionRef.current?.setTheme(themeName), [themeName]);
  useEffect(() => sessionRef.current?.setFontSize(fontSize), [fontSize]);
  useEffect(() => sessionRef.current?.applyRecord(record), [record]);
  useEffect(() => {
    if (active && visible) sessionRef.current?.activate();
  }, [active, visible]);

  const openMenu = (event: MouseEvent) => {
    event.preventDefault();
    const session = sessionRef.current;
    if (!session) return;
    const at = clampMenu(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
    setMenu({ ...at, canCopy: session.hasSelection() });
  };
  const closeMenu = useCallback(() => setMenu(null), []);

  const drop = useDragTarget(carriesDrop, 'copy', (event) => {
    event.stopPropagation();
    const skillId = carriesFiles(event) ? null : droppedSkill(event.dataTransfer);
    if (skillId) {
      latest.current.callbacks.onSkillDrop?.(id, skillId);
      return;
    }
    const files = Array.from(event.dataTransfer.files);
    if (files.length === 0) return;
    void saveDroppedFiles(files, saveBytesToTemp).then(
      (text) => {
        if (text) sessionRef.current?.insert(text);
      },
    );
  });

  return (
    <div
      ref={rootRef}
      className="terminal-pane"
      data-terminal-id={id}
      data-active={active ? 'true' : undefined}
      data-maximized={maximized ? 'true' : undefined}
      style={{ background: terminalTheme(themeName).background }}
      onContextMenu={openMenu}
      {...drop.handlers}
      onDragEnter={(event) => {
        setDropsFiles(carriesFiles(event));
        drop.handlers.onDragEnter(event);
      }}
    >
      <div ref={hostRef} className="terminal-host" />
      {drop.over && (
        <div className="terminal-drop-overlay">
          {dropsFiles ? 'Drop to insert path' : 'Drop to insert skill'}
        </div>
      )}
      {menu && (
        <PaneContextMenu
          menu={menu}
          // The menu took the focus from the terminal; both give it back.
          onCopy={() => {
            sessionRef.current?.copySelection();
            sessionRef.current?.focus();
          }}
          onPaste={() => {
            sessionRef.current?.focus();
            void sessionRef.current?.paste();
          }}
          onClose={closeMenu}
        />
      )}
    </div>
  );
}
