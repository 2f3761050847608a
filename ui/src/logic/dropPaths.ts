// Files dropped onto a pane become paths typed into its session.

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g;

export function sanitiseFileName(name: string): string {
  const cleaned = name.replace(UNSAFE_NAME_CHARS, '_').trim();
  return cleaned || 'file';
}

export function quotePath(path: string): string {
  return /\s/.test(path) ? `"${path}"` : path;
}

// Joined by single spaces with one trailing space, so the user can type on after the paths.
export function pathsAsInput(paths: readonly string[]): string {
  if (paths.length === 0) return '';
  return paths.map(quotePath).join(' ') + ' ';
}

export interface DroppedFile {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

// Saves each file in drop order and returns the text to insert ('' when nothing was saved). A file that
// fails is logged and skipped; the others still go through.
export async function saveDroppedFiles(
  files: readonly DroppedFile[],
  save: (bytes: number[], filename: string) => Promise<string>,
  log: (message: string, error: unknown) => void = (message, error) => console.error(message, error),
): Promise<string> {
  const paths: string[] = [];
  for (const file of files) {
    try {
      const bytes = Array.from(new Uint8Array(await file.arrayBuffer()));
      paths.push(await save(bytes, sanitiseFileName(file.name)));
    } catch (error) {
      log(`File drop failed for "${file.name}":`, error);
    }
  }
  return pathsAsInput(paths);
}
