// Saving around the page's life: the periodic full save, the save when the page goes away, and the
// orderly save before the desktop window closes.
import { onCloseRequested, windowClose, windowDestroy } from '../bridge/commands';
import type { Store } from '../state/store';

export const FULL_SAVE_INTERVAL_MS = 5000;

// The panels' last work before the window closes (the memory capture) is raced against this limit, so that a
// slow capture cannot keep the window open.
export const CLOSE_CAPTURE_LIMIT_MS = 4000;

async function closeWindow(): Promise<void> {
  try {
    await windowDestroy();
  } catch {
    try {
      await windowClose();
    } catch {
      // The host closes the window itself if the page never answers.
    }
  }
}

// `beforeClose` is the panels' last work (panels/hooks.ts); the close waits for it at most CLOSE_CAPTURE_LIMIT_MS.
export function installLifecycle(store: Store, beforeClose: () => Promise<void> = () => Promise.resolve()): () => void {
  const timer = window.setInterval(() => {
    if (store.app.workspaces.length > 0) store.fullSave();
  }, FULL_SAVE_INTERVAL_MS);

  const saveNow = () => {
    try {
      store.fullSave();
    } catch {
      // nothing more can be done while the page goes
    }
  };
  // A page that goes ends its own sessions: a restored session starts new ones under new ids, so the old
  // shells and agents would run on unseen in the core. Only this page's panes: another tab keeps its own.
  const onPageHide = (event: PageTransitionEvent) => {
    saveNow();
    if (event.persisted) return;
    store.endAllSessions();
  };
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') saveNow();
  };
  window.addEventListener('pagehide', onPageHide);
  window.addEventListener('beforeunload', saveNow);
  document.addEventListener('visibilitychange', onVisibility);

  let closing = false;
  let unlistenClose: (() => void) | null = null;
  let disposed = false;
  onCloseRequested(() => {
    if (closing) return;
    closing = true;
    saveNow();
    const limit = new Promise<void>((resolve) => window.setTimeout(resolve, CLOSE_CAPTURE_LIMIT_MS));
    void Promise.race([beforeClose().catch(() => undefined), limit]).then(closeWindow);
  })
    .then((unlisten) => {
      if (disposed) unlisten();
      else unlistenClose = unlisten;
    })
    .catch(() => undefined);

  return () => {
    disposed = true;
    window.clearInterval(timer);
    window.removeEventListener('pagehide', onPageHide);
    window.removeEventListener('beforeunload', saveNow);
    document.removeEventListener('visibilitychange', onVisibility);
    unlistenClose?.();
  };
}
