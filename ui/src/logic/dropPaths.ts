// Files dropped onto a pane become paths typed into its session.

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g;

export function sanitiseFileName(name: string): string {
  const cleaned = name.replace(UNSAFE_NAME_CHARS, '_').trim();
  return cleaned || 'file';
}

// Characters that mean nothing to a shell; blanks are the one other kind double quotes are enough for.
const PLAIN = /^[\p{L}\p{N}_./+,:@%=~-]*$/u;
const PLAIN_OR_BLANK = /^[\p{L}\p{N}_./+,:@%=~\s-]*$/u;

// A path with blanks goes in double quotes. A dropped name is someone else's text typed into a shell, so a
// path with anything a shell would act on (";", "$(...)", backquotes, quotes) goes in single quotes instead.
export function quotePath(path: string): string {
  if (PLAIN.test(path)) return path;
  if (PLAIN_OR_BLANK.test(path)) return `"${path}"`;
  return `'${path.replaceAll("'", "'\\''")}'`;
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
