// The git panel's state and the calls behind each action. Loads and writes that set `busy` keep the buttons
// that would start another one disabled; staging, unstaging and discarding do not.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  gitCommit,
  gitCommitDetail,
  gitDiscardChanges,
  gitGetIdentity,
  gitListTrackedEntries,
  gitLog,
  gitOutgoingCommits,
  gitPull,
  gitPush,
  gitRemovePath,
  gitSetIdentity,
  gitStageFile,
  gitStatus,
  gitUnstageFile,
  type CommitDetail,
  type CommitInfo,
  type GitIdentity,
  type GitStatus,
  type TrackedEntry,
} from '../../bridge/commands';

export type GitTab = 'changes' | 'files' | 'history';

export const NO_OUTGOING = 'No outgoing commits to push.';
const HISTORY_LIMIT = 100;
const OUTGOING_LIMIT = 50;

export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export interface Removal {
  path: string;
  isDir: boolean;
}

export function useGitPanel(root: string | null) {
  const [tab, setTabState] = useState<GitTab>('changes');
  const [status, setStatus] = useState<GitStatus | null>(null);
  const [history, setHistory] = useState<CommitInfo[]>([]);
  const [tracked, setTracked] = useState<TrackedEntry[]>([]);
  const [identity, setIdentity] = useState<GitIdentity | null>(null);
  const [identityName, setIdentityName] = useState('');
  const [identityEmail, setIdentityEmail] = useState('');
  const [savingIdentity, setSavingIdentity] = useState(false);
  const [message, setMessage] = useState('');
  const [ticked, setTicked] = useState<Set<string>>(() => new Set());
  const [filter, setFilter] = useState('');
  const [outgoing, setOutgoing] = useState<CommitInfo[]>([]);
  const [pushPreviewOpen, setPushPreviewOpen] = useState(false);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [discardPath, setDiscardPath] = useState<string | null>(null);
  const [selected, setSelected] = useState<CommitInfo | null>(null);
  const [detail, setDetail] = useState<CommitDetail | null>(null);
  const [detailFailed, setDetailFailed] = useState(false);
  const [detailLoading, setDetailLoading] = useState(false);
  const [selectedFile, setSelectedFile] = useState<string | null>(null);
  const [busyCount, setBusyCount] = useState(0);
  const [error, setError] = useState('');
  const [loaded, setLoaded] = useState<Record<GitTab, boolean>>({ changes: false, files: false, history: false });

  // Answers for a folder the panel has since left are dropped.
  const rootRef = useRef(root);
  rootRef.current = root;
  const current = (asked: string) => rootRef.current === asked;

  const busy = busyCount > 0;
  const withBusy = useCallback(async <T,>(work: () => Promise<T>): Promise<T> => {
    setBusyCount((n) => n + 1);
    try {
      return await work();
    } finally {
      setBusyCount((n) => n - 1);
    }
  }, []);

  const fail = useCallback((asked: string, caught: unknown) => {
    if (current(asked)) setError(errorText(caught));
  }, []);

  const loadStatus = useCallback(
    async (asked: string) => {
      setError('');
      await withBusy(async () => {
        try {
          const answer = await gitStatus(asked);
          if (!current(asked)) return;
          setStatus(answer);
          setLoaded((l) => ({ ...l, changes: true }));
        } catch (caught) {
          fail(asked, caught);
        }
      });
    },
    [withBusy, fail],
  );

  const loadHistory = useCallback(
    async (asked: string) => {
      setError('');
      await withBusy(async () => {
        try {
          const answer = await gitLog(asked, HISTORY_LIMIT);
          if (!current(asked)) return;
          setHistory(answer);
          setLoaded((l) => ({ ...l, history: true }));
        } catch (caught) {
          fail(asked, caught);
        }
      });
    },
    [withBusy, fail],
  );

  const loadTracked = useCallback(
    async (asked: string) => {
      setError('');
      await withBusy(async () => {
        try {
          const answer = await gitListTrackedEntries(asked);
          if (!current(asked)) return;
          setTracked(answer);
          setLoaded((l) => ({ ...l, files: true }));
        } catch (caught) {
          fail(asked, caught);
        }
      });
    },
    [withBusy, fail],
  );

  const loadIdentity = useCallback(
    async (asked: string) => {
      try {
        const answer = await gitGetIdentity(asked);
        if (!current(asked)) return;
        setIdentity(answer);
        setIdentityName(answer.name ?? '');
        setIdentityEmail(answer.email ?? '');
      } catch (caught) {
        fail(asked, caught);
      }
    },
    [fail],
  );

  const loadTab = useCallback(
    (asked: string, which: GitTab) => {
      if (which === 'changes') return loadStatus(asked);
      if (which === 'files') return loadTracked(asked);
      return loadHistory(asked);
    },
    [loadStatus, loadTracked, loadHistory],
  );

  // Opening the panel, changing the folder or the tab: the identity and the tab's data, side by side.
  useEffect(() => {
    if (!root) return;
    void loadIdentity(root);
    void loadTab(root, tab);
  }, [root, tab, loadIdentity, loadTab]);

  // A new folder starts from nothing.
  useEffect(() => {
    setStatus(null);
    setHistory([]);
    setTracked([]);
    setIdentity(null);
    setTicked(new Set());
    setOutgoing([]);
    setPushPreviewOpen(false);
    setRemoval(null);
    setDiscardPath(null);
    setSelected(null);
    setDetail(null);
    setError('');
    setLoaded({ changes: false, files: false, history: false });
  }, [root]);

  const refresh = useCallback(() => {
    if (root) void loadTab(root, tab);
  }, [root, tab, loadTab]);

  const setTab = useCallback((next: GitTab) => setTabState(next), []);

  const files = status?.files ?? [];
  const staged = files.filter((f) => f.staged);
  const unstaged = files.filter((f) => !f.staged);
  const identityIncomplete = identity !== null && (!identity.name || !identity.email);
  const remote = status?.branch?.remote ?? 'origin';

  const stage = async (file: string) => {
    if (!root) return;
    try {
      await gitStageFile(root, file);
    } catch (caught) {
      // The reload would clear the error line before anyone could read it.
      fail(root, caught);
      return;
    }
    await loadStatus(root);
  };

  const unstage = async (file: string) => {
    if (!root) return;
    try {
      await gitUnstageFile(root, file);
    } catch (caught) {
      fail(root, caught);
      return;
    }
    await loadStatus(root);
  };

  const confirmDiscard = async () => {
    const file = discardPath;
    setDiscardPath(null);
    if (!root || file === null) return;
    try {
      await gitDiscardChanges(root, file);
    } catch (caught) {
      fail(root, caught);
      return;
    }
    await loadStatus(root);
  };

  const toggleTick = (path: string) =>
    setTicked((old) => {
      const next = new Set(old);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });

  const saveIdentity = async () => {
    if (!root) return;
    setSavingIdentity(true);
    try {
      await gitSetIdentity(root, identityName, identityEmail);
      await loadIdentity(root);
    } catch (caught) {
      fail(root, caught);
    } finally {
      setSavingIdentity(false);
    }
  };

  const canCommit = message.trim() !== '' && !busy && !identityIncomplete && staged.length > 0;
  const commit = async () => {
    if (!root || !canCommit) return;
    const asked = root;
    let committed = false;
    await withBusy(async () => {
      try {
        await gitCommit(asked, message.trim(), staged.map((f) => f.path));
        committed = true;
      } catch (caught) {
        fail(asked, caught);
      }
    });
    if (!committed || !current(asked)) return;
    setMessage('');
    setTicked(new Set());
    setPushPreviewOpen(false);
    await loadStatus(asked);
  };

  const pull = async () => {
    const branch = status?.branch;
    if (!root || !branch) return;
    const asked = root;
    setError('');
    let pulled = false;
    await withBusy(async () => {
      try {
        await gitPull(asked, branch.remote ?? 'origin', branch.current);
        pulled = true;
      } catch (caught) {
        fail(asked, caught);
      }
    });
    if (pulled) await loadStatus(asked);
  };

  const reviewPush = async () => {
    if (!root) return;
    const asked = root;
    setError('');
    await withBusy(async () => {
      try {
        const commits = await gitOutgoingCommits(asked, OUTGOING_LIMIT);
        if (!current(asked)) return;
        setOutgoing(commits);
        if (commits.length === 0) {
          setPushPreviewOpen(false);
          setError(NO_OUTGOING);
        } else {
          setPushPreviewOpen(true);
        }
      } catch (caught) {
        fail(asked, caught);
      }
    });
  };

  const confirmPush = async () => {
    const branch = status?.branch;
    if (!root || !branch) return;
    const asked = root;
    setError('');
    let pushed = false;
    await withBusy(async () => {
      try {
        await gitPush(asked, branch.remote ?? 'origin', branch.current);
        pushed = true;
      } catch (caught) {
        fail(asked, caught);
      }
    });
    if (!pushed || !current(asked)) return;
    setPushPreviewOpen(false);
    setOutgoing([]);
    await loadStatus(asked);
  };

  const confirmRemoval = async () => {
    const target = removal;
    if (!root || !target) return;
    const asked = root;
    setError('');
    let removed = false;
    await withBusy(async () => {
      try {
        await gitRemovePath(asked, target.path);
        removed = true;
      } catch (caught) {
        fail(asked, caught);
      }
    });
    if (!current(asked)) return;
    // On failure too: the error line is under the dialog.
    setRemoval(null);
    if (!removed) return;
    await loadTracked(asked);
    // Switching loads the status (and the identity) as any tab change does.
    if (tab === 'changes') await loadStatus(asked);
    else setTabState('changes');
  };

  const openCommit = async (commitInfo: CommitInfo) => {
    if (!root) return;
    const asked = root;
    setSelected(commitInfo);
    setDetail(null);
    setDetailFailed(false);
    setSelectedFile(null);
    setDetailLoading(true);
    try {
      const answer = await gitCommitDetail(asked, commitInfo.hash);
      if (!current(asked)) return;
      setDetail(answer);
      setSelectedFile(answer.files[0]?.path ?? null);
    } catch (caught) {
      if (!current(asked)) return;
      setDetailFailed(true);
      setError(errorText(caught));
    } finally {
      setDetailLoading(false);
    }
  };

  const closeCommit = () => {
    setSelected(null);
    setDetail(null);
    setDetailFailed(false);
  };

  return {
    tab,
    setTab,
    refresh,
    status,
    staged,
    unstaged,
    history,
    tracked,
    loaded,
    identity,
    identityIncomplete,
    identityName,
    setIdentityName,
    identityEmail,
    setIdentityEmail,
    savingIdentity,
    saveIdentity,
    message,
    setMessage,
    ticked,
    toggleTick,
    canCommit,
    commit,
    stage,
    unstage,
    discardPath,
    askDiscard: setDiscardPath,
    confirmDiscard,
    remote,
    pull,
    reviewPush,
    outgoing,
    pushPreviewOpen,
    closePushPreview: () => setPushPreviewOpen(false),
    confirmPush,
    filter,
    setFilter,
    removal,
    askRemoval: setRemoval,
    confirmRemoval,
    selected,
    detail,
    detailLoading,
    detailFailed,
    selectedFile,
    setSelectedFile,
    openCommit,
    closeCommit,
    busy,
    error,
    setError,
  };
}

export type GitPanelModel = ReturnType<typeof useGitPanel>;
