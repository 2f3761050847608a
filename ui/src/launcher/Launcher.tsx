import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { agentByKind, shortName } from '../agents/catalogue';
import { workspaceDesktopDir, workspaceListDesktopDirs, workspaceResolveDir } from '../bridge/commands';
import { store, useStore } from '../state/store';
import type { AgentKind, LayoutMode } from '../state/types';
import {
  TILE_ORDER,
  buildOpenRequest,
  canIncrement,
  capNotice,
  clampPaneCount,
  emptyCounts,
  expandHome,
  fill,
  homeFromDesktop,
  oneEach,
  openButtonText,
  refusedByCap,
  selectAll,
  setCount,
  tabCompletion,
  toggleCount,
  totalOf,
  trimToPaneCount,
  validate,
  workspaceName,
  type Counts,
} from './logic';

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

function AgentTile({
  kind,
  count,
  plusEnabled,
  onToggle,
  onSet,
}: {
  kind: AgentKind;
  count: number;
  plusEnabled: boolean;
  onToggle(): void;
  onSet(value: number): void;
}) {
  const agent = agentByKind(kind);
  const name = shortName(agent);
  return (
    <div className={`agent-tile${count > 0 ? ' selected' : ''}`}>
      <button type="button" className="agent-tile-main" title={`${name}: ${agent.description}`} aria-pressed={count > 0} onClick={onToggle}>
        <img src={`/agents/${kind}.png`} alt="" width={28} height={28} />
        <span>{name}</span>
      </button>
      {count === 0 && <div className="stepper-space" aria-hidden="true" />}
      {count > 0 && (
        <div className="stepper" role="group" aria-label={`${name} count`}>
          <button type="button" aria-label={`Fewer ${name}`} onClick={() => onSet(count - 1)}>
            −
          </button>
          <span aria-live="polite">{count}</span>
          <button type="button" aria-label={`More ${name}`} disabled={!plusEnabled} onClick={() => onSet(count + 1)}>
            +
          </button>
        </div>
      )}
    </div>
  );
}

function PermissionSwitch({ kind, label, checked, onChange }: { kind: AgentKind; label: string; checked: boolean; onChange(value: boolean): void }) {
  return (
    <label className="permission-switch">
      <img src={`/agents/${kind}.png`} alt="" width={18} height={18} />
      <span>
        Permissions bypass <span className="muted">({label})</span>
      </span>
      <input type="checkbox" role="switch" aria-label={`Permissions bypass ${label}`} checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span className="switch-track" aria-hidden="true" />
    </label>
  );
}

// The Desktop's folders as one row that scrolls sideways (the wheel scrolls it too), faded at the edge when
// more are hidden.
function Suggestions({ names, onPick }: { names: string[]; onPick(name: string): void }) {
  const rowRef = useRef<HTMLDivElement>(null);
  const [overflowing, setOverflowing] = useState(false);
  useLayoutEffect(() => {
    const row = rowRef.current;
    if (!row) return;
    const measure = () => setOverflowing(row.scrollWidth - row.scrollLeft > row.clientWidth + 1);
    measure();
    row.addEventListener('scroll', measure, { passive: true });
    return () => row.removeEventListener('scroll', measure);
  }, [names]);
  return (
    <div
      ref={rowRef}
      className="suggestions"
      aria-label="Folder suggestions"
      data-overflowing={overflowing ? 'true' : undefined}
      onWheel={(event) => {
        if (Math.abs(event.deltaY) > Math.abs(event.deltaX)) event.currentTarget.scrollLeft += event.deltaY;
      }}
    >
      {names.map((name) => (
        <button key={name} type="button" className="suggestion" onClick={() => onPick(name)}>
          {name}
        </button>
      ))}
    </div>
  );
}

export function Launcher() {
  const presetLayout = useStore((s) => s.ui.launcherLayout);
  const canClose = useStore((s) => s.app.workspaces.length > 0);
  const restoreOffered = useStore((s) => s.ui.previousSession !== null);
  const [desktop, setDesktop] = useState('');
  const [path, setPath] = useState('');
  const [displayName, setDisplayName] = useState('');
  const [layout, setLayout] = useState<LayoutMode>(presetLayout);
  const [paneCount, setPaneCount] = useState(1);
  const [counts, setCounts] = useState<Counts>(emptyCounts);
  const [customCommand, setCustomCommand] = useState('');
  const [skipPermissions, setSkipPermissions] = useState(false);
  const [codexYolo, setCodexYolo] = useState(false);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [error, setError] = useState('');
  const [capNote, setCapNote] = useState('');
  const [busy, setBusy] = useState(false);
  const pathRef = useRef<HTMLInputElement>(null);
  const querySerial = useRef(0);

  // The restore dialog holds the focus while it is up; the folder field takes it once the dialog goes.
  useEffect(() => {
    if (!restoreOffered) pathRef.current?.focus();
  }, [restoreOffered]);

  useEffect(() => {
    workspaceDesktopDir()
      .then((dir) => setDesktop(typeof dir === 'string' ? dir : 'Desktop'))
      .catch(() => setDesktop('Desktop'));
  }, []);

  useEffect(() => {
    // Answers can overtake each other; only the newest query's list is shown.
    const serial = ++querySerial.current;
    workspaceListDesktopDirs(path)
      .then((names) => {
        if (serial === querySerial.current) setSuggestions(Array.isArray(names) ? names.filter((n) => typeof n === 'string') : []);
      })
      .catch(() => {
        if (serial === querySerial.current) setSuggestions([]);
      });
  }, [path]);

  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key === 'Escape' && store.app.workspaces.length > 0) store.closeLauncher();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const total = totalOf(counts);
  const grid = layout === 'tabs';

  const changeCounts = (kind: AgentKind, next: (current: Counts) => Counts, wanted: (current: Counts) => number) => {
    const after = next(counts);
    setCapNote(grid && refusedByCap(counts, after, kind, wanted(counts)) ? capNotice(paneCount) : '');
    setCounts(after);
  };

  const changeLayout = (next: LayoutMode) => {
    setCapNote('');
    setLayout(next);
    if (next === 'tabs') setCounts((current) => trimToPaneCount(current, paneCount));
  };

  const changePaneCount = (value: number) => {
    const next = clampPaneCount(value);
    setCapNote('');
    setPaneCount(next);
    setCounts((current) => trimToPaneCount(current, next));
  };

  const onPathKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const completion = event.key === 'Tab' && !event.shiftKey ? tabCompletion(path, suggestions) : null;
    if (completion !== null) {
      event.preventDefault();
      setPath(completion);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      void open();
    }
  };

  const open = async () => {
    if (busy) return;
    const invalid = validate(counts, customCommand);
    if (invalid) {
      setError(invalid);
      return;
    }
    setError('');
    setBusy(true);
    let cwd: string;
    try {
      cwd = await workspaceResolveDir(expandHome(path, homeFromDesktop(desktop)));
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    setBusy(false);
    const form = { counts, customCommand, layout, skipPermissions, codexYolo };
    store.openWorkspace(buildOpenRequest(form, cwd, workspaceName(displayName, cwd)));
  };

  return (
    <div className="overlay launcher-overlay" onContextMenu={(event) => event.preventDefault()}>
      <div className="dialog launcher" role="dialog" aria-modal="true" aria-labelledby="launcher-title">
        {canClose && (
          <button type="button" className="icon-button launcher-close" title="Close launcher" aria-label="Close launcher" onClick={() => store.closeLauncher()}>
            ×
          </button>
        )}
        <h1 id="launcher-title" className="launcher-title">
          <img src="/korvel-icon.png" alt="" width={28} height={28} />
          Korvel
        </h1>
        <div className="mode-buttons" role="radiogroup" aria-label="Layout">
          <button type="button" role="radio" aria-checked={layout === 'tabs'} className={layout === 'tabs' ? 'active' : ''} onClick={() => changeLayout('tabs')}>
            <span className="mode-glyph">⊞</span>
            <span className="mode-name">Workspace</span>
            <span className="mode-text">Tabbed terminals in a grid</span>
          </button>
          <button type="button" role="radio" aria-checked={layout === 'canvas'} className={layout === 'canvas' ? 'active' : ''} onClick={() => changeLayout('canvas')}>
            <span className="mode-glyph">◎</span>
            <span className="mode-name">Canvas</span>
            <span className="mode-text">Infinite surface with agent cards</span>
          </button>
        </div>

        <div className="path-row">
          <span className="path-prefix" title={desktop}>
            {desktop}
            {'\\'}
          </span>
          <input
            ref={pathRef}
            className="path-input"
            aria-label="Workspace folder"
            placeholder="korvel"
            value={path}
            spellCheck={false}
            autoComplete="off"
            onChange={(event) => setPath(event.target.value)}
            onKeyDown={onPathKey}
          />
        </div>
        <Suggestions
          names={suggestions}
          onPick={(name) => {
            setPath(name);
            pathRef.current?.focus();
          }}
        />
        <input
          className="text-input"
          placeholder="Workspace display name (optional)"
          aria-label="Workspace display name"
          value={displayName}
          onChange={(event) => setDisplayName(event.target.value)}
          onKeyDown={(event) => event.key === 'Enter' && void open()}
        />

        <div className="agent-tiles">
          {TILE_ORDER.map((kind) => (
            <AgentTile
              key={kind}
              kind={kind}
              count={counts[kind]}
              plusEnabled={canIncrement(counts, layout, paneCount)}
              onToggle={() =>
                changeCounts(kind, (current) => toggleCount(current, kind, layout, paneCount), (current) => (current[kind] > 0 ? 0 : 1))
              }
              onSet={(value) => changeCounts(kind, (current) => setCount(current, kind, value, layout, paneCount), () => value)}
            />
          ))}
        </div>
        {capNote && (
          <div className="launcher-note" role="status">
            {capNote}
          </div>
        )}

        {grid ? (
          <div className="layout-options">
            <label className="pane-slider">
              <span>Panes</span>
              <input type="range" min={1} max={12} value={paneCount} aria-label="Pane count" onChange={(event) => changePaneCount(Number(event.target.value))} />
              <span className="pane-slider-value">{paneCount}</span>
            </label>
            <button type="button" className="chip" onClick={() => {
                setCapNote('');
                setCounts(oneEach(paneCount));
              }}>
              1 each
            </button>
            <button type="button" className="chip" onClick={() => {
                setCapNote('');
                setCounts(fill(paneCount));
              }}>
              Fill
            </button>
            <button type="button" className="chip" onClick={() => {
                setCapNote('');
                setCounts(emptyCounts());
              }}>
              Clear
            </button>
          </div>
        ) : (
          <div className="layout-options">
            <button type="button" className="chip" onClick={() => {
                setCapNote('');
                setCounts(selectAll());
              }}>
              Select all
            </button>
            <button type="button" className="chip" onClick={() => {
                setCapNote('');
                setCounts(emptyCounts());
              }}>
              Clear
            </button>
          </div>
        )}

        {counts.custom > 0 && (
          <input
            className="text-input"
            placeholder="Custom agent command (e.g. opencode)"
            aria-label="Custom agent command"
            value={customCommand}
            onChange={(event) => setCustomCommand(event.target.value)}
          />
        )}
        {counts.claude > 0 && <PermissionSwitch kind="claude" label="Claude" checked={skipPermissions} onChange={setSkipPermissions} />}
        {counts.codex > 0 && <PermissionSwitch kind="codex" label="Codex" checked={codexYolo} onChange={setCodexYolo} />}

        <div className="launcher-error" role="alert">
          {error}
        </div>
        <button type="button" className="button primary launcher-open" disabled={busy} onClick={() => void open()}>
          {openButtonText(total, busy)}
        </button>
      </div>
    </div>
  );
}
