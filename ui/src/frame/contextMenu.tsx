// The frame's surfaces have no use for the browser's own context menu; panels get a small Copy/Paste one.
import { useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useDismiss } from '../hooks/useDismiss';

export const MENU_WIDTH = 170;
export const MENU_HEIGHT = 92;
const MARGIN = 8;

export function suppressContextMenu(event: ReactMouseEvent): void {
  event.preventDefault();
}

// Kept MARGIN pixels inside the window on every side.
export function placeMenu(x: number, y: number, viewportWidth: number, viewportHeight: number): { x: number; y: number } {
  return {
    x: Math.max(MARGIN, Math.min(x, viewportWidth - MENU_WIDTH - MARGIN)),
    y: Math.max(MARGIN, Math.min(y, viewportHeight - MENU_HEIGHT - MARGIN)),
  };
}

type TextField = HTMLInputElement | HTMLTextAreaElement;

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'tel', 'email', 'password', '']);

function writableField(target: EventTarget | null): TextField | null {
  if (target instanceof HTMLTextAreaElement) return target.disabled || target.readOnly ? null : target;
  if (target instanceof HTMLInputElement) {
    if (!TEXT_INPUT_TYPES.has(target.type) || target.disabled || target.readOnly) return null;
    return target;
  }
  return null;
}

function selectedText(field: TextField | null): string {
  if (field && field.selectionStart !== null && field.selectionEnd !== null && field.selectionEnd > field.selectionStart) {
    return field.value.slice(field.selectionStart, field.selectionEnd);
  }
  return window.getSelection()?.toString() ?? '';
}

interface MenuState {
  x: number;
  y: number;
  copyText: string;
  field: TextField | null;
}

// Wrap a panel's content; a right-click inside opens the menu.
export function usePanelContextMenu() {
  const [menu, setMenu] = useState<MenuState | null>(null);

  const open = (event: ReactMouseEvent) => {
    event.preventDefault();
    const target = event.target instanceof Element ? event.target.closest('input, textarea') : null;
    const field = writableField(target);
    const anyField = target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement ? target : null;
    const at = placeMenu(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
    setMenu({ ...at, copyText: selectedText(anyField), field });
  };

  const element = menu ? <PanelMenu menu={menu} onClose={() => setMenu(null)} /> : null;
  return { onContextMenu: open, menu: element };
}

function PanelMenu({ menu, onClose }: { menu: MenuState; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);

  useDismiss(true, ref, onClose, { blurAndResize: true });

  const copy = () => {
    void navigator.clipboard?.writeText(menu.copyText).catch(() => undefined);
    onClose();
  };

  const paste = async () => {
    const field = menu.field;
    onClose();
    if (!field) return;
    let text = '';
    try {
      text = await navigator.clipboard.readText();
    } catch {
      return;
    }
    field.focus();
    const start = field.selectionStart ?? field.value.length;
    const end = field.selectionEnd ?? start;
    // setRangeText bypasses React's value tracking, so the input event below reaches its onChange.
    field.setRangeText(text, start, end, 'end');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };

  return (
    <div
      ref={ref}
      className="context-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y, width: MENU_WIDTH, minHeight: MENU_HEIGHT }}
      onContextMenu={suppressContextMenu}
    >
      <button type="button" role="menuitem" disabled={!menu.copyText} onClick={copy}>
        Copy
      </button>
      <button type="button" role="menuitem" disabled={!menu.field} onClick={() => void paste()}>
        Paste
      </button>
    </div>
  );
}
