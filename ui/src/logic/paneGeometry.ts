// Small layout rules of the pane grid and its menus.

export function gridColumns(count: number): number {
  return Math.min(Math.max(count, 1), 4);
}

export function gridRows(count: number): number {
  return Math.max(1, Math.ceil(count / gridColumns(count)));
}

// "/home/me/project/" -> "project"; "C:\\work\\app" -> "app".
export function lastFolderComponent(folder: string): string {
  const trimmed = folder.replace(/[\\/]+$/, '');
  if (!trimmed) return folder;
  const parts = trimmed.split(/[\\/]/);
  return parts[parts.length - 1] || trimmed;
}

// Keeps a menu of the given size inside the window.
export function clampMenu(
  x: number,
  y: number,
  viewportWidth: number,
  viewportHeight: number,
  width = 178,
  height = 100,
): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(x, viewportWidth - width)),
    y: Math.max(0, Math.min(y, viewportHeight - height)),
  };
}

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// A pane drawn scaled (canvas zoom) gets pointer positions in screen space while the terminal measures cells
// in layout space; maps a screen point back. Returns null when no correction is needed.
export function scaleCorrection(
  screen: Box,
  layoutWidth: number,
  layoutHeight: number,
): ((x: number, y: number) => { x: number; y: number }) | null {
  const rx = screen.width / layoutWidth;
  const ry = screen.height / layoutHeight;
  if (!Number.isFinite(rx) || !Number.isFinite(ry) || rx === 0 || ry === 0) return null;
  if (Math.abs(rx - 1) < 0.001 && Math.abs(ry - 1) < 0.001) return null;
  return (x, y) => ({ x: screen.left + (x - screen.left) / rx, y: screen.top + (y - screen.top) / ry });
}

// Typed before an agent's command line so it starts on a clean screen.
export function clearPrefix(userAgent: string): string {
  return /Windows/i.test(userAgent) ? 'cls && ' : 'clear; ';
}
