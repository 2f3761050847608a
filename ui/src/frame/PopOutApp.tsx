// The page in a pop-out window (a `pane` query): one panel filling the window, no sign-in, the main window's
// theme and active workspace followed through events, F11 for full screen, and close closing the window.
import { useEffect, useMemo, useState } from 'react';
import {
  inDesktopWindow,
  onActiveContext,
  onThemeChanged,
  requestContext,
  windowClose,
  windowIsFullscreen,
  windowSetFullscreen,
} from '../bridge/commands';
import { readPopOutQuery, type ActiveContext } from '../logic/popOut';
import { workspaceSlug } from '../logic/workspaceSlug';
import { panelById, type PanelProps } from '../panels/registry';
import { readStoredState } from '../state/persist';
import { applyTheme } from '../themes/apply';
import { PanelContent } from './panelView';
import './popOut.css';

const ignore = () => undefined;
const text = (value: unknown) => (typeof value === 'string' ? value : '');

function storedTheme(): string | undefined {
  try {
    const theme = readStoredState(window.localStorage)?.themeName;
    return typeof theme === 'string' ? theme : undefined;
  } catch {
    return undefined;
  }
}

// What another page sent, taken field by field.
function contextFrom(payload: unknown): ActiveContext {
  const value = (payload ?? {}) as Record<string, unknown>;
  const terminals = Array.isArray(value.terminals) ? value.terminals : [];
  const name = text(value.name);
  return {
    workspaceId: text(value.workspaceId),
    cwd: text(value.cwd),
    name,
    slug: text(value.slug) || (name ? workspaceSlug(name) : ''),
    terminals: terminals
      .filter((t): t is Record<string, unknown> => typeof t === 'object' && t !== null && typeof t.id === 'string')
      .map((t) => ({ id: text(t.id), title: text(t.title), kind: text(t.kind) })),
  };
}

function closeWindow(): void {
  if (inDesktopWindow()) windowClose().catch(ignore);
  else window.close();
}

function toggleFullScreen(): void {
  if (inDesktopWindow()) {
    windowIsFullscreen()
      .then((full) => windowSetFullscreen(!full))
      .catch(ignore);
    return;
  }
  if (document.fullscreenElement) document.exitFullscreen().catch(ignore);
  else document.documentElement.requestFullscreen().catch(ignore);
}

export function PopOutApp() {
  const query = useMemo(() => readPopOutQuery(window.location.search, workspaceSlug, storedTheme()), []);
  const [context, setContext] = useState(query.context);
  const entry = panelById(query.kind);

  useEffect(() => {
    applyTheme(query.theme);
    document.title = entry.popOut?.title ?? 'Korvel';
    const stops: (() => void)[] = [];
    let disposed = false;
    const keep = (pending: Promise<() => void>) =>
      pending.then((stop) => (disposed ? stop() : stops.push(stop))).catch(ignore);
    keep(onThemeChanged((payload) => applyTheme(text(payload?.themeName) || undefined)));
    keep(onActiveContext((payload) => setContext(contextFrom(payload))));
    requestContext().catch(ignore);
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'F11') return;
      event.preventDefault();
      toggleFullScreen();
    };
    window.addEventListener('keydown', onKey);
    return () => {
      disposed = true;
      for (const stop of stops) stop();
      window.removeEventListener('keydown', onKey);
    };
  }, [query, entry]);

  const props = useMemo<PanelProps>(
    () => ({
      title: entry.title,
      workspaceId: context.workspaceId || null,
      root: context.cwd || null,
      activePaneId: null,
      maximized: true,
      popOut: true,
      covered: false,
      onClose: closeWindow,
    }),
    [entry, context.workspaceId, context.cwd],
  );

  return (
    <div className={`popout-frame popout-${query.kind}`} data-pane={query.kind}>
      <section className="side-panel maximized" aria-label={entry.title}>
        <div className="side-panel-body">
          <PanelContent key={entry.popOut?.freshOnContext ? `${context.workspaceId}|${context.cwd}` : query.kind} entry={entry} props={props} />
        </div>
      </section>
    </div>
  );
}
