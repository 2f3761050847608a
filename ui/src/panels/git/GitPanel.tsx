// The git panel: changes with staging and commit, remote sync with the push preview, tracked files with
// removal from the index, and history with each commit's diff.
import { useEffect, useMemo, useRef, type KeyboardEvent, type ReactNode } from 'react';
import type { CommitInfo, FileChange, GitStatusEntry, TrackedEntry } from '../../bridge/commands';
import { CloseIcon, TrashIcon } from '../../kit/icons';
import { PanelHeader } from '../PanelHeader';
import { parseUnifiedDiff } from './diff';
import {
  commitDateTime,
  firstLine,
  graphCell,
  matchesFilter,
  messageBody,
  middleCut,
  pullLabel,
  pushSubtitle,
  relativeDate,
  remoteSummary,
  reviewPushLabel,
  splitPath,
  statusLetter,
} from './format';
import { useGitPanel, type GitPanelModel, type GitTab } from './useGitPanel';
import './git.css';

export interface GitPanelProps {
  root: string | null;
  maximized: boolean;
  onToggleMaximize?: () => void;
  onClose?: () => void;
  // Only where a pop-out window is possible.
  onPopOut?: () => void;
}

export function GitPanel({ root, maximized, onToggleMaximize, onClose, onPopOut }: GitPanelProps) {
  const git = useGitPanel(root);
  return (
    <div className="panel git-panel">
      <PanelHeader
        title="Git"
        name="Git panel"
        maximized={maximized}
        onPopOut={onPopOut}
        onToggleMaximize={onToggleMaximize}
        onClose={onClose}
        actions={
          root && (
            <button type="button" className="panel-chip" disabled={git.busy} onClick={git.refresh}>
              Refresh
            </button>
          )
        }
      />
      {root ? <PanelBody git={git} /> : <p className="git-empty">No workspace open</p>}
    </div>
  );
}

function PanelBody({ git }: { git: GitPanelModel }) {
  const branch = git.status?.branch ?? null;
  const changeCount = git.status?.files.length ?? 0;
  return (
    <>
      {branch && (
        <div className="git-branch-line" title={branch.remote ? `Tracking ${branch.remote}` : 'No remote'}>
          <BranchIcon />
          <span className="git-branch-name">{branch.current}</span>
          {branch.remote && branch.ahead > 0 && <span className="git-count">↑{branch.ahead}</span>}
          {branch.remote && branch.behind > 0 && <span className="git-count">↓{branch.behind}</span>}
        </div>
      )}
      {git.error && (
        <div className="git-error" role="alert">
          <span>{git.error}</span>
          <button type="button" className="icon-button" title="Dismiss" aria-label="Dismiss error" onClick={() => git.setError('')}>
            <CloseIcon size={12} />
          </button>
        </div>
      )}
      {git.identityIncomplete && <IdentityBlock git={git} />}
      <nav className="git-tabs" role="tablist">
        <TabButton git={git} tab="changes" label="Changes" badge={changeCount} />
        <TabButton git={git} tab="files" label="Files" />
        <TabButton git={git} tab="history" label="History" />
      </nav>
      <div className="git-tab-body">
        {git.tab === 'changes' && <ChangesTab git={git} />}
        {git.tab === 'files' && <FilesTab git={git} />}
        {git.tab === 'history' && <HistoryTab git={git} />}
      </div>
      {git.selected && <CommitDetailDialog git={git} commit={git.selected} />}
      {git.discardPath !== null && (
        <ConfirmDialog
          title="Discard changes?"
          onCancel={() => git.askDiscard(null)}
          onConfirm={git.confirmDiscard}
          confirmLabel="Discard"
          danger
        >
          <p>Discard changes in {git.discardPath}?</p>
        </ConfirmDialog>
      )}
      {git.removal && <RemovalDialog git={git} />}
    </>
  );
}

function TabButton({ git, tab, label, badge }: { git: GitPanelModel; tab: GitTab; label: string; badge?: number }) {
  const active = git.tab === tab;
  return (
    <button type="button" role="tab" aria-selected={active} className={`git-tab${active ? ' active' : ''}`} onClick={() => git.setTab(tab)}>
      {label}
      {badge !== undefined && badge > 0 && <span className="git-badge">{badge}</span>}
    </button>
  );
}

function IdentityBlock({ git }: { git: GitPanelModel }) {
  const ready = git.identityName.trim() !== '' && git.identityEmail.trim() !== '' && !git.savingIdentity;
  return (
    <form
      className="git-identity"
      onSubmit={(event) => {
        event.preventDefault();
        if (ready) void git.saveIdentity();
      }}
    >
      <div className="git-section-title">Git author required</div>
      <label>
        <span>Name</span>
        <input className="text-input" value={git.identityName} onChange={(e) => git.setIdentityName(e.target.value)} placeholder="Name" />
      </label>
      <label>
        <span>Email</span>
        <input className="text-input" value={git.identityEmail} onChange={(e) => git.setIdentityEmail(e.target.value)} placeholder="Email" />
      </label>
      <button type="submit" className="button primary" disabled={!ready}>
        Save Author
      </button>
    </form>
  );
}

// ---- changes -------------------------------------------------------------------------------------------

function ChangesTab({ git }: { git: GitPanelModel }) {
  if (!git.status) return git.busy ? <p className="git-empty">Loading…</p> : null;
  return (
    <>
      {git.status.branch && <RemoteSync git={git} />}
      {git.status.files.length === 0 ? (
        <p className="git-empty">No changes</p>
      ) : (
        <>
          {git.staged.length > 0 && (
            <section className="git-section">
              <div className="git-section-title">Staged Changes ({git.staged.length})</div>
              <ul className="git-list">
                {git.staged.map((file) => (
                  <ChangeRow key={`s:${file.path}`} git={git} file={file}>
                    <button type="button" className="git-row-button" title="Unstage" aria-label={`Unstage ${file.path}`} onClick={() => void git.unstage(file.path)}>
                      −
                    </button>
                  </ChangeRow>
                ))}
              </ul>
            </section>
          )}
          {git.staged.length > 0 && <CommitBox git={git} />}
          {git.unstaged.length > 0 && (
            <section className="git-section">
              <div className="git-section-title">Changes ({git.unstaged.length})</div>
              <ul className="git-list">
                {git.unstaged.map((file) => (
                  <ChangeRow key={`u:${file.path}`} git={git} file={file}>
                    {file.status !== 'untracked' && (
                      <button
                        type="button"
                        className="git-row-button danger"
                        title="Discard changes"
                        aria-label={`Discard changes in ${file.path}`}
                        onClick={() => git.askDiscard(file.path)}
                      >
                        ×
                      </button>
                    )}
                    <button type="button" className="git-row-button" title="Stage" aria-label={`Stage ${file.path}`} onClick={() => void git.stage(file.path)}>
                      +
                    </button>
                  </ChangeRow>
                ))}
              </ul>
            </section>
          )}
        </>
      )}
    </>
  );


}

function ChangeRow({ git, file, children }: { git: GitPanelModel; file: GitStatusEntry; children: ReactNode }) {
  return (
    <li className="git-row" data-path={file.path}>
      {file.staged && (
        <input
          type="checkbox"
          className="git-tick"
          checked={git.ticked.has(file.path)}
          onChange={() => git.toggleTick(file.path)}
          aria-label={`Select ${file.path}`}
        />
      )}
      <PathText path={file.path} />
      <span className={`git-letter status-${file.status}`} title={file.status}>
        {statusLetter(file.status)}
      </span>
      <span className="git-row-actions">{children}</span>
    </li>
  );
}

function CommitBox({ git }: { git: GitPanelModel }) {
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void git.commit();
    }
  };
  return (
    <div className="git-commit">
      <textarea
        className="git-message"
        rows={3}
        placeholder="Commit message"
        value={git.message}
        onChange={(e) => git.setMessage(e.target.value)}
        onKeyDown={onKeyDown}
        title="Ctrl+Enter commits"
      />
      <button type="button" className="button primary" disabled={!git.canCommit} onClick={() => void git.commit()}>
        Commit ({git.staged.length})
      </button>
    </div>
  );
}

function RemoteSync({ git }: { git: GitPanelModel }) {
  const branch = git.status?.branch;
  if (!branch) return null;
  return (
    <section className="panel-card git-sync">
      <div className="git-sync-head">
        <span className="git-section-title">Remote Sync</span>
        <span className="git-sync-summary">{remoteSummary(branch.ahead, branch.behind)}</span>
      </div>
      <div className="git-sync-buttons">
        <button type="button" className="button" disabled={git.busy} onClick={() => void git.pull()}>
          {pullLabel(branch.behind)}
        </button>
        <button type="button" className="button" disabled={git.busy} onClick={() => void git.reviewPush()}>
          {reviewPushLabel(branch.ahead)}
        </button>
      </div>
      {git.pushPreviewOpen && (
        <div className="git-push-preview" role="region" aria-label="Outgoing Commits">
          <div className="git-push-head">
            <div>
              <div className="git-push-title">Outgoing Commits</div>
              <div className="git-push-subtitle">{pushSubtitle(git.outgoing.length, git.remote)}</div>
            </div>
            <button type="button" className="icon-button" title="Close push preview" aria-label="Close push preview" onClick={git.closePushPreview}>
              <CloseIcon size={12} />
            </button>
          </div>
          <ul className="git-push-list">
            {git.outgoing.map((c) => (
              <li key={c.hash} className="git-push-row">
                <code className="git-hash">{c.shortHash}</code>
                <span className="git-push-message">{firstLine(c.message) || '(no commit message)'}</span>
                <span className="git-author">{c.author}</span>
              </li>
            ))}
          </ul>
          <div className="git-push-actions">
            <button type="button" className="button" onClick={git.closePushPreview}>
              Cancel
            </button>
            <button type="button" className="button primary" disabled={git.busy || git.outgoing.length === 0} onClick={() => void git.confirmPush()}>
              Confirm Push
            </button>
          </div>
        </div>
      )}
    </section>
  );
}

// ---- files ---------------------------------------------------------------------------------------------

function FilesTab({ git }: { git: GitPanelModel }) {
  const shown = useMemo(() => git.tracked.filter((e) => matchesFilter(e.path, git.filter)), [git.tracked, git.filter]);
  return (
    <>
      <div className="git-filter">
        <input
          className="text-input"
          type="search"
          placeholder="Filter tracked files"
          aria-label="Filter tracked files"
          value={git.filter}
          onChange={(e) => git.setFilter(e.target.value)}
        />
      </div>
      {shown.length === 0 ? (
        git.loaded.files && <p className="git-empty">{git.filter.trim() ? 'No matching tracked files' : 'No tracked files'}</p>
      ) : (
        <ul className="git-list">
          {shown.map((entry) => (
            <TrackedRow key={`${entry.is_dir ? 'd' : 'f'}:${entry.path}`} entry={entry} git={git} />
          ))}
        </ul>
      )}
    </>
  );
}

function TrackedRow({ entry, git }: { entry: TrackedEntry; git: GitPanelModel }) {
  const label = entry.is_dir ? 'Remove folder from repository' : 'Remove file from repository';
  return (
    <li className="git-row" data-path={entry.path}>
      <span className="git-file-icon">{entry.is_dir ? <FolderIcon /> : <FileIcon />}</span>
      <PathText path={entry.path} />
      <span className="git-row-actions">
        <button
          type="button"
          className="git-row-button danger"
          title={label}
          aria-label={`${label}: ${entry.path}`}
          disabled={git.busy}
          onClick={() => git.askRemoval({ path: entry.path, isDir: entry.is_dir })}
        >
          <TrashIcon size={12} />
        </button>
      </span>
    </li>
  );
}

function RemovalDialog({ git }: { git: GitPanelModel }) {
  const removal = git.removal;
  if (!removal) return null;
  const kind = removal.isDir ? 'folder' : 'file';
  return (
    <ConfirmDialog
      title={removal.isDir ? 'Remove Folder From Repository?' : 'Remove File From Repository?'}
      onCancel={() => git.askRemoval(null)}
      onConfirm={git.confirmRemoval}
      confirmLabel="Remove From Git"
      busy={git.busy}
      danger
    >
      <p>This stages the path for removal from Git. The local {kind} stays on disk.</p>
      <code className="git-dialog-path" title={removal.path}>
        {middleCut(removal.path, 80)}
      </code>
      <p className="git-note">Commit and push when you are ready to remove it from the remote repository.</p>
    </ConfirmDialog>
  );
}

// ---- history -------------------------------------------------------------------------------------------

function HistoryTab({ git }: { git: GitPanelModel }) {
  const now = Date.now();
  if (git.history.length === 0) return git.loaded.history ? <p className="git-empty">No commits</p> : null;
  return (
    <ul className="git-history">
      {git.history.map((c, index) => (
        <li key={c.hash}>
          <button type="button" className="git-commit-row" onClick={() => void git.openCommit(c)} title={c.hash}>
            <GraphCell index={index} count={git.history.length} parents={c.parents} />
            <span className="git-commit-main">
              <span className="git-commit-subject">{firstLine(c.message) || '(no commit message)'}</span>
              <span className="git-commit-meta">
                <span className="git-author">{c.author}</span>
                <span>{relativeDate(c.date, now)}</span>
                <code className="git-hash">{c.shortHash}</code>
              </span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function GraphCell({ index, count, parents }: { index: number; count: number; parents: string[] }) {
  const cell = graphCell(index, count, parents);
  return (
    <svg className={`git-graph${cell.merge ? ' merge' : ''}`} viewBox="0 0 20 40" preserveAspectRatio="none" aria-hidden="true" data-merge={cell.merge || undefined}>
      {cell.lineUp && <line className="git-graph-line" x1="10" y1="0" x2="10" y2="20" />}
      {cell.lineDown && <line className="git-graph-line" x1="10" y1="20" x2="10" y2="40" />}
      {cell.merge && <path className="git-graph-merge" d="M18 0 C18 12 14 18 10 20" />}
      {cell.merge ? (
        <circle className="git-graph-node merge" cx="10" cy="20" r="5" />
      ) : (
        <circle className="git-graph-node" cx="10" cy="20" r="3.5" />
      )}
    </svg>
  );
}

function CommitDetailDialog({ git, commit }: { git: GitPanelModel; commit: CommitInfo }) {
  const body = messageBody(commit.message);
  const detail = git.detail;
  const file = detail?.files.find((f) => f.path === git.selectedFile) ?? null;
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape') git.closeCommit();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [git]);
  return (
    <div className="git-overlay" onMouseDown={(e) => e.target === e.currentTarget && git.closeCommit()}>
      <div className="git-detail" role="dialog" aria-label="Commit details">
        <header className="git-detail-head">
          <h2>
            <code className="git-hash">{commit.shortHash}</code> {firstLine(commit.message) || '(no commit message)'}
          </h2>
          <button type="button" className="icon-button" title="Close commit details" aria-label="Close commit details" onClick={git.closeCommit}>
            <CloseIcon size={12} />
          </button>
        </header>
        <dl className="git-detail-facts">
          <dt>Author</dt>
          <dd>
            {commit.author}
            {commit.email ? ` <${commit.email}>` : ''}
          </dd>
          <dt>Date</dt>
          <dd>{commitDateTime(commit.date)}</dd>
          <dt>Commit</dt>
          <dd>
            <code>{commit.hash}</code>
          </dd>
        </dl>
        {body && <pre className="git-detail-body">{body}</pre>}
        {git.detailLoading && <p className="git-empty">Loading commit changes...</p>}
        {git.detailFailed && <p className="git-empty">Could not load commit changes.</p>}
        {detail && detail.files.length === 0 && <p className="git-empty">This commit has no file changes.</p>}
        {detail && detail.files.length > 0 && (
          <div className="git-detail-split">
            <div className="git-detail-files">
              <div className="git-section-title">Files ({detail.files.length})</div>
              <ul className="git-list">
                {detail.files.map((f) => (
                  <li key={f.path}>
                    <button
                      type="button"
                      className={`git-row git-detail-file${f.path === git.selectedFile ? ' selected' : ''}`}
                      onClick={() => git.setSelectedFile(f.path)}
                    >
                      <span className={`git-letter status-${f.status}`} title={f.status}>
                        {statusLetter(f.status)}
                      </span>
                      <PathText path={f.path} />
                      <span className="git-add">+{f.additions}</span>
                      <span className="git-del">-{f.deletions}</span>
                    </button>
                  </li>
                ))}
              </ul>
            </div>
            {file && <DiffView file={file} />}
          </div>
        )}
      </div>
    </div>
  );
}

function DiffView({ file }: { file: FileChange }) {
  const rows = useMemo(() => parseUnifiedDiff(file.patch), [file.patch]);
  const scroller = useRef<HTMLDivElement>(null);
  useEffect(() => {
    scroller.current?.scrollTo({ top: 0 });
  }, [file.path]);
  return (
    <div className="git-diff">
      <div className="git-diff-head">
        <span className="git-diff-path" title={file.path}>
          {file.path}
        </span>
        {file.status === 'renamed' && file.oldPath && <span className="git-diff-renamed">renamed from {file.oldPath}</span>}
        <span className="git-add">+{file.additions}</span>
        <span className="git-del">-{file.deletions}</span>
      </div>
      {rows.length === 0 ? (
        <p className="git-empty">No text patch available for this file.</p>
      ) : (
        <div className="git-diff-rows" ref={scroller} role="table" aria-label={`Diff of ${file.path}`}>
          {rows.map((row, i) => (
            <div key={i} className={`git-diff-row ${row.kind}`} role="row">
              <span className="git-diff-number">{row.number ?? ''}</span>
              <span className="git-diff-marker">{row.kind === 'added' ? '+' : row.kind === 'deleted' ? '-' : ''}</span>
              <span className="git-diff-text">{row.text === '' ? ' ' : row.text}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

// ---- shared pieces -------------------------------------------------------------------------------------

// The folder gives way before the name: a long path is cut in its middle, never at its end.
function PathText({ path }: { path: string }) {
  const { dir, name } = splitPath(path);
  return (
    <span className="git-path" title={path}>
      {dir && <span className="git-path-dir">{dir}</span>}
      <span className="git-path-name">{name}</span>
    </span>
  );
}

function ConfirmDialog(props: {
  title: string;
  children: ReactNode;
  confirmLabel: string;
  onCancel: () => void;
  onConfirm: () => void | Promise<void>;
  busy?: boolean;
  danger?: boolean;
}) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  useEffect(() => confirmRef.current?.focus(), []);
  return (
    <div
      className="git-overlay"
      onKeyDown={(e) => e.key === 'Escape' && props.onCancel()}
      onMouseDown={(e) => e.target === e.currentTarget && props.onCancel()}
    >
      <div className="git-confirm" role="dialog" aria-label={props.title}>
        <h2>{props.title}</h2>
        <div className="git-confirm-body">{props.children}</div>
        <div className="dialog-actions">
          <button type="button" className="button" disabled={props.busy} onClick={props.onCancel}>
            Cancel
          </button>
          <button
            type="button"
            ref={confirmRef}
            className={`button ${props.danger ? 'danger' : 'primary'}`}
            disabled={props.busy}
            onClick={() => void props.onConfirm()}
          >
            {props.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

const svg = { width: 14, height: 14, viewBox: '0 0 16 16', fill: 'none', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round' } as const;

function BranchIcon() {
  return (
    <svg {...svg} width={13} height={13}>
      <circle cx="4.5" cy="3.5" r="1.5" />
      <circle cx="4.5" cy="12.5" r="1.5" />
      <circle cx="11.5" cy="5.5" r="1.5" />
      <path d="M4.5 5v6M11.5 7c0 3-7 2-7 4" />
    </svg>
  );
}
function FolderIcon() {
  return (
    <svg {...svg}>
      <path d="M1.75 4.25a1 1 0 0 1 1-1h3.2l1.5 1.5h5.8a1 1 0 0 1 1 1v6.5a1 1 0 0 1-1 1H2.75a1 1 0 0 1-1-1z" />
    </svg>
  );
}
function FileIcon() {
  return (
    <svg {...svg}>
      <path d="M4 1.75h5l3 3v9.5H4z" />
      <path d="M9 1.75v3h3" />
    </svg>
  );
}
