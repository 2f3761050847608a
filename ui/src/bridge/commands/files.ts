// Project files and file drops. Paths given as `relative` stay inside `root`.
import { invoke } from '../channel';

// One element of project_list_dir's answer.
export interface DirEntry {
  name: string;
  relative_path: string;
  is_dir: boolean;
  size: number | null;
}

export function projectListDir(root: string, relative: string): Promise<DirEntry[]> {
  return invoke('project_list_dir', { root, relative });
}

export function projectReadFile(root: string, relative: string): Promise<string> {
  return invoke('project_read_file', { root, relative });
}

export function projectWriteFile(root: string, relative: string, contents: string): Promise<null> {
  return invoke('project_write_file', { root, relative, contents });
}

// A file's contents: the byte values, or the same bytes as base64 text.
export type Bytes = number[] | string;

// Each answers the path of the new file.
export function copyFileToDir(source: string, destDir: string): Promise<string> {
  return invoke('copy_file_to_dir', { source, destDir });
}

export function saveBytesToDir(bytes: Bytes, filename: string, destDir: string): Promise<string> {
  return invoke('save_bytes_to_dir', { bytes, filename, destDir });
}

export function saveBytesToTemp(bytes: Bytes, filename: string): Promise<string> {
  return invoke('save_bytes_to_temp', { bytes, filename });
}
