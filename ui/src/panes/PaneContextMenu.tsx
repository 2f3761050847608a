import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { useDismiss } from '../hooks/useDismiss';

export interface PaneMenuState {
  x: number;
  y: number;
  canCopy: boolean;
}

interface Props {
  menu: PaneMenuState;
  onCopy(): void;
  onPaste(): void;
  onClose(): void;
}

// The pane's right-click menu. Drawn in the page body so a zoomed canvas card does not scale or clip it.
export function PaneContextMenu({ menu, onCopy, onPaste, onClose }: Props) {
  const ref = useRef<HTMLDivElement>(null);

  // Escape only dismisses the menu: sent on to an agent it would interrupt its work.
  useDismiss(true, ref, onClose, { contextMenu: true, blurAndResize: true });

  return createPortal(
    <div
      ref={ref}
      className="pane-context-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <button
        type="button"
        role="menuitem"
        disabled={!menu.canCopy}
        onClick={() => {
          onCopy();
          onClose();
        }}
      >
        Copy
      </button>
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onPaste();
          onClose();
        }}
      >
        Paste
      </button>
    </div>,
    document.body,
  );
}
