import { expect, it } from 'vitest';
import { pickPane, type PaneBox } from './drop';

const box = (terminalId: string, left: number, top: number, visible = true, workspaceId = 'ws-a'): PaneBox => ({
  workspaceId,
  terminalId,
  left,
  top,
  right: left + 100,
  bottom: top + 100,
  visible,
});

it.each([
  [50, 50, 'a'],
  [150, 50, 'b'],
  // Hidden workspaces keep their panes' rectangles under the visible ones.
  [50, 150, null],
  [250, 50, null],
  // An overlapping card later in the document is drawn on top.
  [120, 120, 'd'],
])('the pane at (%d, %d) is %s', (x, y, id) => {
  const boxes = [box('a', 0, 0), box('b', 100, 0), box('hidden', 0, 100, false, 'ws-b'), box('c', 100, 100), box('d', 110, 110), { ...box('empty', 200, 0), right: 200 }];
  expect(pickPane(boxes, x, y)?.terminalId ?? null).toBe(id);
});
