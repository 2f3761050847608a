// How many of the toolbar's toggles move into its "More" menu, decided one step at a time from what the
// laid-out toolbar measures: a step right after each layout converges before the frame is painted. The
// toggles collapse from the right end; the workspace name gives way only down to a width it keeps, and
// below that the toggles go first. DOM-free.

// The name keeps this much (or its whole text, if shorter) before any toggle moves into the menu.
export const NAME_KEEP_PX = 140;
export const RETURN_SLACK_PX = 12;

export interface ToolbarMeasure {
  // Toggles in the menu now, and how many could be there.
  collapsed: number;
  total: number;
  // The spare width the toolbar's spacer takes, the name's shown and whole widths.
  spare: number;
  nameShown: number;
  nameWhole: number;
  // The toolbar's content is wider than the toolbar itself.
  overflowing: boolean;
  // The width each toggle takes when shown (its gap included), in collapse order, and the "More" button's.
  widths: readonly number[];
  moreWidth: number;
}

export function nextCollapsed(m: ToolbarMeasure): number {
  const keep = Math.min(m.nameWhole, NAME_KEEP_PX);
  const squeezed = m.overflowing || m.nameShown < keep - 1;
  if (squeezed) return Math.min(m.total, m.collapsed + 1);
  if (m.collapsed === 0) return 0;
  // Bringing one back takes its width from the spare room and from what the name has beyond what it keeps;
  // the last one also frees the "More" button's place. So a width gives the same toolbar whether the
  // window grew or shrank to it.
  const back = m.widths[m.collapsed - 1] ?? Infinity;
  const freed = m.collapsed === 1 ? m.moreWidth : 0;
  // The slack covers what the widths leave out (a group's rule comes and goes with its last toggle), so a
  // toggle brought back never squeezes the name at once and sends itself back.
  return m.spare + Math.max(0, m.nameShown - keep) + freed >= back + RETURN_SLACK_PX ? m.collapsed - 1 : m.collapsed;
}
