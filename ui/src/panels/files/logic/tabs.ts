// Which tab is current once the tab at `closed` is gone: none when no tab is left; the tab that moved into
// the closed one's place (or the new last) when the current one was closed; one to the left when a tab
// before the current one was closed; otherwise unchanged.
export function currentAfterClose(current: number, closed: number, countBefore: number): number {
  const left = countBefore - 1;
  if (left <= 0) return -1;
  if (closed === current) return Math.min(closed, left - 1);
  if (closed < current) return current - 1;
  return current;
}
