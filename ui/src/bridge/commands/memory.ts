// The memory vault. `workspace` is a workspace name or its slug.
import { invoke } from '../channel';

// One element of memory_list_all's answer, newest first.
export interface NoteSummary {
  workspace: string;
  file: string;
  title: string;
  updatedAt: number;
  size: number;
}

export function memoryRoot(): Promise<string> {
  return invoke('memory_root');
}

export function memoryListAll(): Promise<NoteSummary[]> {
  return invoke('memory_list_all');
}

// A note that does not exist reads as empty text.
export function memoryRead(workspace: string, file: string): Promise<string> {
  return invoke('memory_read', { workspace, file });
}

export function memorySaveNote(workspace: string, file: string, contents: string): Promise<null> {
  return invoke('memory_save_note', { workspace, file, contents });
}

export function memoryDelete(workspace: string, file: string): Promise<null> {
  return invoke('memory_delete', { workspace, file });
}

export function memoryWriteIndex(workspace: string, contents: string): Promise<null> {
  return invoke('memory_write_index', { workspace, contents });
}

export function memorySyncProject(projectRoot: string, contents: string): Promise<null> {
  return invoke('memory_sync_project', { projectRoot, contents });
}
