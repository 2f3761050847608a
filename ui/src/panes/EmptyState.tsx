import './panes.css';

export function EmptyState({ onNewTerminal }: { onNewTerminal(): void }) {
  return (
    <div className="pane-empty">
      <div className="pane-empty-card">
        <svg className="pane-empty-glyph" viewBox="0 0 48 48" aria-hidden="true">
          <rect x="4" y="8" width="40" height="32" rx="6" />
          <path d="M13 20l6 5-6 5M23 31h11" />
        </svg>
        <h2>No terminals open</h2>
        <p>
          Spin up a shell, then run <code>claude</code>, <code>codex</code>, <code>gemini</code>, <code>agy</code>, or
          anything else.
        </p>
        <button type="button" className="pane-empty-button" onClick={onNewTerminal}>
          New terminal
        </button>
        <p className="pane-empty-hint">or press Ctrl + Shift + D</p>
      </div>
    </div>
  );
}
