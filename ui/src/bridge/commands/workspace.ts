// Workspace folders.
import { invoke } from '../channel';

export function workspaceDesktopDir(): Promise<string> {
  return invoke('workspace_desktop_dir');
}

export function workspaceListDesktopDirs(query: string): Promise<string[]> {
  return invoke('workspace_list_desktop_dirs', { query });
}

// Answers the folder the typed text names, or rejects with the reason.
export function workspaceResolveDir(input: string): Promise<string> {
  return invoke('workspace_resolve_dir', { input });
}

export function workspaceCreateDesktopDir(name: string): Promise<string> {
  return invoke('workspace_create_desktop_dir', { name });
}
