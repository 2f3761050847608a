import { useEffect, useRef } from 'react';
import { isRecord, type StoredState } from '../state/persist';
import { store } from '../state/store';
import { paneSummary, restoreSentence } from './restore';

export function RestoreDialog({ session }: { session: StoredState }) {
  const restoreRef = useRef<HTMLButtonElement>(null);
  const workspaces = Array.isArray(session.workspaces) ? session.workspaces : [];

  useEffect(() => {
    restoreRef.current?.focus();
  }, []);

  return (
    <div className="overlay restore-overlay" onContextMenu={(event) => event.preventDefault()}>
      <div className="dialog restore" role="dialog" aria-modal="true" aria-labelledby="restore-title">
        <h2 id="restore-title">Restore Previous Session?</h2>
        <p>{restoreSentence(workspaces)}</p>
        <ul className="restore-list">
          {workspaces.map((workspace, index) => {
            const name = isRecord(workspace) && typeof workspace.name === 'string' ? workspace.name : 'Workspace';
            const summary = paneSummary(workspace);
            return (
              <li key={index}>
                <span className="restore-name" title={name}>
                  {name}
                </span>
                <span className="restore-summary" title={summary}>
                  {summary}
                </span>
              </li>
            );
          })}
        </ul>
        <div className="dialog-actions">
          <button type="button" className="button" onClick={() => store.startFresh()}>
            Start Fresh
          </button>
          <button ref={restoreRef} type="button" className="button primary" onClick={() => store.restoreSession()}>
            Restore Session
          </button>
        </div>
      </div>
    </div>
  );
}
