// Where a dragged skill lands: the terminal pane whose on-screen rectangle holds the pointer. Panes of the
// hidden workspaces keep their rectangles, so only visible ones count; on a canvas, where cards overlap,
// the last one in document order is drawn on top.

// The ghost stays this far right of and below the pointer, so it never hides the spot it is dropped on.
export const GHOST_OFFSET = 12;

export interface PaneTarget {
  workspaceId: string;
  terminalId: string;
}

export interface PaneBox extends PaneTarget {
  left: number;
  top: number;
  right: number;
  bottom: number;
  visible: boolean;
}

export function pickPane(boxes: readonly PaneBox[], x: number, y: number): PaneTarget | null {
  let found: PaneTarget | null = null;
  for (const box of boxes) {
    if (!box.visible || box.right <= box.left || box.bottom <= box.top) continue;
    if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) found = { workspaceId: box.workspaceId, terminalId: box.terminalId };
  }
  return found;
}

export function paneAt(doc: Document, x: number, y: number): PaneTarget | null {
  const boxes: PaneBox[] = [];
  for (const element of doc.querySelectorAll<HTMLElement>('[data-terminal-id]')) {
    const terminalId = element.getAttribute('data-terminal-id');
    const workspaceId = element.closest('[data-workspace-id]')?.getAttribute('data-workspace-id');
    if (!terminalId || !workspaceId) continue;
    const rect = element.getBoundingClientRect();
    const visible = getComputedStyle(element).visibility === 'visible';
    boxes.push({ workspaceId, terminalId, left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom, visible });
  }
  return pickPane(boxes, x, y);
}
