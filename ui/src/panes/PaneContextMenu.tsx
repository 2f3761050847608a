import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';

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

  useEffect(() => {
    const outside = (event: Event) => {
      if (!(event.target instanceof Node) || !ref.current?.contains(event.target)) onClose();
    };
    // Escape only dismisses the menu: sent on to an agent it would interrupt its work.
    const key = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('contextmenu', outside, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', onClose);
    window.addEventListener('resize', onClose);
    return () => {
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('contextmenu', outside, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', onClose);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);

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
