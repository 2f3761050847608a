// Files dropped onto a pane become paths typed into its session.
import { bytesToBase64 } from './base64';

const UNSAFE_NAME_CHARS = /[\\/:*?"<>|]/g;
// C0 and C1 controls, DEL and the line and paragraph separators: typed into a terminal they act (Ctrl-U wipes
// the opening quote, a carriage return runs what follows, ESC starts a sequence) instead of naming a file.
const CONTROL_CHARS = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/gu;
const HAS_CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/u;

export function sanitiseFileName(name: string): string {
  const cleaned = name.trim().replace(UNSAFE_NAME_CHARS, '_').replace(CONTROL_CHARS, '_');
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

// No quoting keeps a control character literal, and the text is typed, not pasted: a path holding one is
// left out rather than typed.
export function isTypablePath(path: string): boolean {
  return !HAS_CONTROL.test(path);
}

// Joined by single spaces with one trailing space, so the user can type on after the paths.
export function pathsAsInput(paths: readonly string[]): string {
  const typable = paths.filter(isTypablePath);
  if (typable.length === 0) return '';
  return typable.map(quotePath).join(' ') + ' ';
}

export interface DroppedFile {
  name: string;
  size?: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

// The core's limit for one dropped file; the page refuses a larger one before reading or sending anything.
export const MAX_DROP_BYTES = 32 * 1024 * 1024;

export function dropTooLargeText(size: number): string {
  return `File is too large to drop: ${size} bytes (at most ${MAX_DROP_BYTES} bytes)`;
}

// Saves each file in drop order and returns the text to insert ('' when nothing was saved). A file that
// fails is logged and skipped; the others still go through. The bytes go as base64 text: a JSON array of
// numbers costs about four characters a byte and a whole array in memory at each end.
export async function saveDroppedFiles(
  files: readonly DroppedFile[],
  save: (bytes: string, filename: string) => Promise<string>,
  log: (message: string, error: unknown) => void = (message, error) => console.error(message, error),
): Promise<string> {
  const paths: string[] = [];
  for (const file of files) {
    try {
      if (file.size !== undefined && file.size > MAX_DROP_BYTES) throw new Error(dropTooLargeText(file.size));
      const data = new Uint8Array(await file.arrayBuffer());
      if (data.length > MAX_DROP_BYTES) throw new Error(dropTooLargeText(data.length));
      paths.push(await save(bytesToBase64(data), sanitiseFileName(file.name)));
    } catch (error) {
      log(`File drop failed for "${file.name}":`, error);
    }
  }
  return pathsAsInput(paths);
}
