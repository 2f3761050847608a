// Loads the terminal views (views.ts) once for the page's life. The frame starts the load in the background
// after its first paint, so a pane opened from the launcher finds them ready; a workspace shown before they
// arrive holds its place with an empty layer of the same size and colour.
import { useEffect, useState } from 'react';

export type PaneViews = typeof import('./views');
type Views = PaneViews;

let loaded: Views | null = null;
let loading: Promise<Views> | null = null;

export function loadPaneViews(): Promise<Views> {
  loading ??= import('./views').then(
    (views) => (loaded = views),
    (error: unknown) => {
      // Asked again (Try again, the next workspace shown), the load starts over.
      loading = null;
      throw error;
    },
  );
  return loading;
}

// After the next frame, and then when the page is idle, so that the load never delays the first paint. A
// page that draws no frames (a tab in the background) starts it after a moment anyway.
export function preloadPaneViews(): void {
  if (loaded || loading) return;
  const start = () => void loadPaneViews().catch(() => undefined);
  requestAnimationFrame(() => {
    if (typeof window.requestIdleCallback === 'function') window.requestIdleCallback(start, { timeout: 200 });
    else setTimeout(start, 0);
  });
  setTimeout(start, 1000);
}

type PaneViewsState = { views: Views; error: null } | { views: null; error: string | null };

// The views once loaded (at once, without a render in between, when they already are), or why they failed.
export function usePaneViews(): PaneViewsState & { retry(): void } {
  const [state, setState] = useState<PaneViewsState>(() => (loaded ? { views: loaded, error: null } : { views: null, error: null }));
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    if (state.views) return;
    let live = true;
    loadPaneViews().then(
      (views) => live && setState({ views, error: null }),
      (error: unknown) => live && setState({ views: null, error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      live = false;
    };
  }, [state.views, attempt]);
  return {
    ...state,
    retry: () => {
      setState({ views: null, error: null });
      setAttempt((n) => n + 1);
    },
  };
}

// Where a workspace's panes will be: blank (the page's own colour) while the views load, a word only if the
// load takes long, and the failure with a way to try again.
export function PaneViewsPending({ error, onRetry }: { error: string | null; onRetry(): void }) {
  if (error) {
    return (
      <div className="pane-views-pending" role="alert">
        <p>The terminal views could not be loaded: {error}</p>
        <button type="button" className="pane-empty-button" onClick={onRetry}>
          Try again
        </button>
      </div>
    );
  }
  return (
    <div className="pane-views-pending" role="status" aria-label="Loading the terminals">
      <p className="pane-views-slow">Loading the terminals…</p>
    </div>
  );
}
