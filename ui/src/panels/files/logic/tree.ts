// The explorer's rows: the loaded tree flattened in display order, narrowed by the filter.
export interface Entry {
  name: string;
  relativePath: string;
  isDir: boolean;
  size: number | null;
}

export interface Row {
  entry: Entry;
  depth: number;
  expanded: boolean;
  loading: boolean;
}

export interface TreeState {
  // Entries of each listed folder by its relative path; the root is "".
  entries: ReadonlyMap<string, readonly Entry[]>;
  expanded: ReadonlySet<string>;
  loading: ReadonlySet<string>;
}

export function entryFromWire(raw: { name: string; relative_path: string; is_dir: boolean; size: number | null }): Entry {
  return { name: raw.name, relativePath: raw.relative_path, isDir: raw.is_dir, size: raw.size ?? null };
}

export function parentOf(relativePath: string): string {
  const slash = relativePath.lastIndexOf('/');
  return slash < 0 ? '' : relativePath.slice(0, slash);
}

export function matchesFilter(entry: Entry, needle: string): boolean {
  return entry.name.toLowerCase().includes(needle) || entry.relativePath.toLowerCase().includes(needle);
}

// Under a filter a folder stays when it matches itself, when a loaded entry anywhere below it matches (so
// every folder on the way to a deep match is kept), or while it is not listed yet and could still hold one.
function folderKept(tree: TreeState, folder: Entry, needle: string, memo: Map<string, boolean>): boolean {
  const known = memo.get(folder.relativePath);
  if (known !== undefined) return known;
  let kept = matchesFilter(folder, needle);
  if (!kept) {
    const children = tree.entries.get(folder.relativePath);
    if (!children) kept = true;
    else kept = children.some((child) => (child.isDir ? folderKept(tree, child, needle, memo) : matchesFilter(child, needle)));
  }
  memo.set(folder.relativePath, kept);
  return kept;
}

export function visibleRows(tree: TreeState, filter: string): Row[] {
  const needle = filter.trim().toLowerCase();
  const memo = new Map<string, boolean>();
  const rows: Row[] = [];
  const walk = (folder: string, depth: number) => {
    const children = tree.entries.get(folder);
    if (!children) return;
    for (const entry of children) {
      if (needle && !(entry.isDir ? folderKept(tree, entry, needle, memo) : matchesFilter(entry, needle))) continue;
      const expanded = entry.isDir && tree.expanded.has(entry.relativePath);
      rows.push({ entry, depth, expanded, loading: tree.loading.has(entry.relativePath) });
      if (expanded) walk(entry.relativePath, depth + 1);
    }
  };
  walk('', 0);
  return rows;
}

export const ROW_INDENT_BASE = 10;
export const ROW_INDENT_STEP = 14;
export const rowIndent = (depth: number) => ROW_INDENT_BASE + ROW_INDENT_STEP * depth;
