// Drawn scaled on a zoomed canvas, the widget would pick cells from screen positions: mouse events are
// mapped back to layout positions before it sees them.
import { scaleCorrection } from '../../logic/paneGeometry';

const MOUSE_EVENTS = ['mousedown', 'mousemove', 'mouseup', 'click', 'dblclick', 'contextmenu', 'wheel'] as const;

// Answers the function that removes the correction.
export function installMouseCorrection(el: HTMLElement): () => void {
  const win = el.ownerDocument.defaultView;
  if (!win) return () => {};
  const patched = new WeakSet<Event>();
  let pressed = false;
  const correct = (event: Event) => {
    const mouse = event as MouseEvent;
    const inside = event.target instanceof Node && el.contains(event.target);
    if (event.type === 'mousedown') pressed = inside;
    if (!inside && !pressed) return;
    if (event.type === 'mouseup') pressed = false;
    if (patched.has(event)) return;
    const rect = el.getBoundingClientRect();
    const map = scaleCorrection(
      { left: rect.left, top: rect.top, width: rect.width, height: rect.height },
      el.offsetWidth,
      el.offsetHeight,
    );
    if (!map) return;
    patched.add(event);
    const point = map(mouse.clientX, mouse.clientY);
    Object.defineProperty(event, 'clientX', { value: point.x, configurable: true });
    Object.defineProperty(event, 'clientY', { value: point.y, configurable: true });
  };
  for (const type of MOUSE_EVENTS) win.addEventListener(type, correct, { capture: true, passive: true });
  return () => {
    for (const type of MOUSE_EVENTS) win.removeEventListener(type, correct, { capture: true });
  };
}
