// A terminal card: the pane hosted as it is in the grid, under a header that drags the card and names the
// agent, with one resize handle at the bottom right.
import { memo, useRef, useState } from 'react';

import { agentByKind, shortName } from '../../agents/catalogue';
import type { CardRect, TerminalRecord } from '../../state/types';
import { TerminalPaneView } from '../TerminalPaneView';
import type { PaneCallbacks } from '../types';
import { CloseIcon, PencilIcon } from '../../kit/icons';

export interface TerminalCardProps {
  record: TerminalRecord;
  rect: CardRect;
  z: number;
  active: boolean;
  // The canvas is shown and the card near the view: the pane may draw.
  drawn: boolean;
  // While its card is resized the pane keeps its size and is fitted once on release.
  frozen: { w: number; h: number } | null;
  moving: boolean;
  themeName: string;
  fontSize: number;
  callbacks: PaneCallbacks;
  onRename(id: string, title: string): void;
  onClose(id: string): void;
}

const HEADER_PX = 30;

function TitleField({ initial, onDone }: { initial: string; onDone(title: string | null): void }) {
  const [text, setText] = useState(initial);
  // Enter and Escape end the field, and the blur of its removal must not end it a second time.
  const done = useRef(false);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value);
  };
  return (
    <input
      className="pane-title-input canvas-title-input"
      aria-label="Agent name"
      value={text}
      autoFocus
      onFocus={(event) => event.currentTarget.select()}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => finish(text)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (event.key === 'Enter') finish(text);
        else if (event.key === 'Escape') finish(null);
      }}
    />
  );
}

export const TerminalCard = memo(function TerminalCard({
  record,
  rect,
  z,
  active,
  drawn,
  frozen,
  moving,
  themeName,
  fontSize,
  callbacks,
  onRename,
  onClose,
}: TerminalCardProps) {
  const [renaming, setRenaming] = useState(false);
  const short = shortName(agentByKind(record.kind));
  const commit = (title: string | null) => {
    setRenaming(false);
    const trimmed = title?.trim() ?? '';
    if (trimmed && trimmed !== short) onRename(record.id, trimmed);
  };
  return (
    <div
      className={`canvas-card terminal-card${drawn ? '' : ' far'}${moving ? ' moving' : ''}`}
      data-card-id={record.id}
      data-card-kind="terminal"
      data-active={active ? 'true' : undefined}
      style={{ transform: `translate(${rect.x}px, ${rect.y}px)`, width: rect.w, height: rect.h, zIndex: z }}
    >
      <div className="canvas-card-header" data-card-header>
        <img className="pane-icon" src={`/agents/${agentByKind(record.kind).kind}.png`} alt="" draggable={false} />
        {renaming ? (
          <TitleField initial={short} onDone={commit} />
        ) : (
          <span className="canvas-card-title" title="Double-click to rename" onDoubleClick={() => setRenaming(true)}>
            {record.title}
          </span>
        )}
        {record.exited && <span className="canvas-card-note">exited</span>}
        <span className="canvas-card-spacer" />
        <button type="button" className="pane-header-button" title="Rename" aria-label="Rename" onClick={() => setRenaming(true)}>
          <PencilIcon />
        </button>
        <button type="button" className="pane-header-button pane-close" title="Close agent" aria-label="Close agent" onClick={() => onClose(record.id)}>
          <CloseIcon />
        </button>
      </div>
      <div className="canvas-card-body" data-card-body>
        <div className="canvas-pane-holder" style={frozen ? { width: frozen.w, height: frozen.h - HEADER_PX } : undefined}>
          <TerminalPaneView record={record} active={active} visible={drawn} themeName={themeName} fontSize={fontSize} callbacks={callbacks} />
        </div>
      </div>
      <div className="canvas-handle se" data-edge="se" aria-hidden="true" />
    </div>
  );
});
