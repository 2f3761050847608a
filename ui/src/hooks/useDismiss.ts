// Closing a menu or popover the way people expect: a press outside it, or Escape. Escape is taken in the
// capture phase and goes no further, so it neither reaches a terminal (an agent would take it as an
// interrupt) nor closes the dialog behind the menu as well.
import { useEffect, type RefObject } from 'react';

export interface DismissOptions {
  // A right-click elsewhere closes it too (menus opened at a point, before the next one opens).
  contextMenu?: boolean;
  // So do the window losing focus or changing size (menus placed at a fixed point).
  blurAndResize?: boolean;
}

export function useDismiss(
  active: boolean,
  ref: RefObject<HTMLElement | null>,
  dismiss: () => void,
  { contextMenu = false, blurAndResize = false }: DismissOptions = {},
): void {
  useEffect(() => {
    if (!active) return;
    const outside = (event: Event) => {
      if (!(event.target instanceof Node) || !ref.current?.contains(event.target)) dismiss();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      dismiss();
    };
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('keydown', key, true);
    if (contextMenu) window.addEventListener('contextmenu', outside, true);
    if (blurAndResize) {
      window.addEventListener('blur', dismiss);
      window.addEventListener('resize', dismiss);
    }
    return () => {
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('contextmenu', outside, true);
      window.removeEventListener('blur', dismiss);
      window.removeEventListener('resize', dismiss);
    };
  }, [active, ref, dismiss, contextMenu, blurAndResize]);
}
