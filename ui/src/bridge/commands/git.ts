// The git commands, all on the repository at `root`.
import { invoke } from '../channel';

export interface GitStatusEntry {
  path: string;
  status: 'staged' | 'untracked' | 'modified' | 'deleted' | 'renamed' | 'unknown';
  staged: boolean;
}

export interface BranchInfo {
  current: string;
  remote: string | null;
  ahead: number;
  behind: number;
}

export interface GitStatus {
  files: GitStatusEntry[];
  branch: BranchInfo | null;
}

export interface GitIdentity {
  name: string | null;
  email: string | null;
}

export interface CommitInfo {
  hash: string;
  shortHash: string;
  author: string;
  email: string;
  // Seconds since 1970-01-01 UTC.
  date: number;
  message: string;
  parents: string[];
}

export interface FileChange {
  path: string;
  oldPath: string | null;
  status: 'unmodified' | 'added' | 'deleted' | 'modified' | 'renamed' | 'copied' | 'typechange';
  additions: number;
  deletions: number;
  patch: string;
}

export interface CommitDetail {
  commit: CommitInfo;
  files: FileChange[];
}

export interface TrackedEntry {
  path: string;
  is_dir: boolean;
}

export function gitStatus(root: string): Promise<GitStatus> {
  return invoke('git_status', { root });
}

export function gitStageFile(root: string, file: string): Promise<null> {
  return invoke('git_stage_file', { root, file });
}

export function gitUnstageFile(root: string, file: string): Promise<null> {
  return invoke('git_unstage_file', { root, file });
}

export function gitDiscardChanges(root: string, file: string): Promise<null> {
  return invoke('git_discard_changes', { root, file });
}

export function gitListTrackedEntries(root: string): Promise<TrackedEntry[]> {
  return invoke('git_list_tracked_entries', { root });
}

export function gitRemovePath(root: string, path: string): Promise<null> {
  return invoke('git_remove_path', { root, path });
}

// Answers the new commit's full id.
export function gitCommit(root: string, message: string, files: string[]): Promise<string> {
  return invoke('git_commit', { root, message, files });
}

export function gitGetIdentity(root: string): Promise<GitIdentity> {
  return invoke('git_get_identity', { root });
}

export function gitSetIdentity(root: string, name: string, email: string): Promise<GitIdentity> {
  return invoke('git_set_identity', { root, name, email });
}

export function gitLog(root: string, limit: number): Promise<CommitInfo[]> {
  return invoke('git_log', { root, limit });
}

export function gitCommitDetail(root: string, hash: string): Promise<CommitDetail> {
  return invoke('git_commit_detail', { root, hash });
}

export function gitBranchInfo(root: string): Promise<BranchInfo | null> {
  return invoke('git_branch_info', { root });
}

export function gitOutgoingCommits(root: string, limit: number): Promise<CommitInfo[]> {
  return invoke('git_outgoing_commits', { root, limit });
}

// Pull and push answer only when git is done.
export function gitPull(root: string, remote: string, branch: string): Promise<null> {
  return invoke('git_pull', { root, remote, branch });
}

export function gitPush(root: string, remote: string, branch: string): Promise<null> {
  return invoke('git_push', { root, remote, branch });
}
