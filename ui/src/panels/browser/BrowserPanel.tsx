// The browser panel: tabs over the project's development server (or any address). Inside the desktop program
// each tab is a native web view laid over the viewport; in a browser each is a frame, only the selected one
// shown.
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type KeyboardEvent } from 'react';
import { inDesktopWindow } from '../../bridge/commands';
import { CloseIcon, GlobeIcon, PlusIcon } from '../../kit/icons';
import { PanelControls } from '../PanelHeader';
import type { PanelProps } from '../registry';
import { addTab, closeTab, initialTabs, navigate, newTabId, setInput, type TabsState } from './logic/tabs';
import { NativeTabs, type ViewRect } from './nativeTabs';
import './browser.css';

type Action =
  | { type: 'add' }
  | { type: 'close'; id: string }
  | { type: 'select'; id: string }
  | { type: 'input'; id: string; text: string }
  | { type: 'go'; id: string; text: string };

// Null: the last tab closed, the panel goes.
function reduce(state: TabsState | null, action: Action): TabsState | null {
  if (!state) return state;
  switch (action.type) {
    case 'add':
      return addTab(state, newTabId(Date.now()));
    case 'close':
      return closeTab(state, action.id);
    case 'select':
      return state.tabs.some((tab) => tab.id === action.id) ? { ...state, selectedId: action.id } : state;
    case 'input':
      return setInput(state, action.id, action.text);
    case 'go':
      return navigate(state, action.id, action.text);
  }
}

function randomKey(): string {
  return Math.random().toString(36).slice(2, 10);
}

const sameRect = (a: ViewRect | null, b: ViewRect) =>
  a !== null && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

export default function BrowserPanel({ popOut, covered, onClose, onPopOut }: PanelProps) {
  const [state, dispatch] = useReducer(reduce, null, () => initialTabs(newTabId(Date.now())));
  const desktop = useMemo(() => inDesktopWindow(), []);
  const [errors, setErrors] = useState<Record<string, string>>({});
  const viewport = useRef<HTMLDivElement>(null);
  const native = useRef<NativeTabs | null>(null);
  if (desktop && !native.current) {
    native.current = new NativeTabs(randomKey(), (tabId, error) =>
      setErrors((all) => {
        if ((all[tabId] ?? null) === error) return all;
        const next = { ...all };
        if (error === null) delete next[tabId];
        else next[tabId] = error;
        return next;
      }),
    );
  }

  // The last tab closed: its view is gone with it, the panel follows.
  useEffect(() => {
    if (!state) onClose();
  }, [state, onClose]);

  useEffect(() => () => native.current?.dispose(), []);

  // Keeps the native views over the viewport: after every render, on a resize of the viewport or the window,
  // and when the viewport moves without resizing (another panel opening beside it), checked twice a second.
  const latest = useRef({ state, covered });
  latest.current = { state, covered };
  const lastRect = useRef<ViewRect | null>(null);
  const frame = useRef(0);
  useLayoutEffect(() => {
    if (!desktop) return;
    const sync = (force: boolean) => {
      const node = viewport.current;
      const { state: tabs, covered: hidden } = latest.current;
      if (!node || !tabs || !native.current) return;
      const box = node.getBoundingClientRect();
      const rect = { x: box.left, y: box.top, width: box.width, height: box.height };
      if (!force && sameRect(lastRect.current, rect)) return;
      lastRect.current = rect;
      native.current.sync(tabs.tabs, tabs.selectedId, rect, hidden);
    };
    const schedule = () => {
      cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => sync(false));
    };
    const observer = new ResizeObserver(schedule);
    if (viewport.current) observer.observe(viewport.current);
    window.addEventListener('resize', schedule);
    const timer = window.setInterval(() => sync(false), 500);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', schedule);
      window.clearInterval(timer);
      cancelAnimationFrame(frame.current);
    };
  }, [desktop]);

  useLayoutEffect(() => {
    if (!desktop || !state || !native.current || !viewport.current) return;
    const box = viewport.current.getBoundingClientRect();
    const rect = { x: box.left, y: box.top, width: box.width, height: box.height };
    lastRect.current = rect;
    native.current.sync(state.tabs, state.selectedId, rect, covered);
  }, [desktop, state, covered]);

  if (!state) return null;
  const selected = state.tabs.find((tab) => tab.id === state.selectedId) ?? state.tabs[0];

  const closeAll = () => {
    native.current?.dispose();
    onClose();
  };

  return (
    <div className={`panel bp-panel${popOut ? ' popout' : ''}`}>
      <div className="bp-tabs" role="tablist" aria-label="Browser tabs">
        {state.tabs.map((tab) => (
          <TabButton
            key={tab.id}
            title={tab.title}
            selected={tab.id === selected.id}
            onSelect={() => dispatch({ type: 'select', id: tab.id })}
            onClose={() => dispatch({ type: 'close', id: tab.id })}
          />
        ))}
        <button type="button" className="bp-new-tab" title="New browser tab" aria-label="New browser tab" onClick={() => dispatch({ type: 'add' })}>
          <PlusIcon size={12} />
        </button>
      </div>
      <form
        className="panel-head bp-toolbar"
        onSubmit={(event) => {
          event.preventDefault();
          dispatch({ type: 'go', id: selected.id, text: selected.input });
        }}
      >
        <div className="bp-address">
          <GlobeIcon size={13} />
          <input
            aria-label="Browser address"
            spellCheck={false}
            autoComplete="off"
            value={selected.input}
            placeholder="localhost:3000"
            onChange={(event) => dispatch({ type: 'input', id: selected.id, text: event.target.value })}
            onFocus={(event) => event.target.select()}
          />
        </div>
        <button type="submit" className="bp-go">
          Go
        </button>
        <PanelControls name="browser" onPopOut={onPopOut} onClose={closeAll} />
      </form>
      <div className="bp-viewport" ref={viewport}>
        {desktop
          ? errors[selected.id] && <div className="bp-error" role="alert">{errors[selected.id]}</div>
          : state.tabs.map((tab) => (
              <iframe
                key={`${tab.id}:${tab.serial}`}
                className="bp-frame"
                title={tab.title}
                src={tab.url}
                hidden={tab.id !== selected.id}
                referrerPolicy="no-referrer"
              />
            ))}
        {desktop && covered && !errors[selected.id] && (
          <div className="bp-covered" aria-hidden="true">
            <GlobeIcon size={13} />
            <span>{selected.title}</span>
          </div>
        )}
      </div>
    </div>
  );
}

function TabButton({ title, selected, onSelect, onClose }: { title: string; selected: boolean; onSelect(): void; onClose(): void }) {
  const onKeyDown = (event: KeyboardEvent<HTMLSpanElement>) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    event.stopPropagation();
    onClose();
  };
  return (
    <div role="tab" aria-selected={selected} className={`bp-tab${selected ? ' on' : ''}`} title={title} onClick={onSelect}>
      <span className="bp-tab-title">{title}</span>
      <span
        role="button"
        tabIndex={0}
        className="bp-tab-close"
        title="Close tab"
        aria-label="Close tab"
        onClick={(event) => {
          event.stopPropagation();
          onClose();
        }}
        onKeyDown={onKeyDown}
      >
        <CloseIcon size={10} />
      </span>
    </div>
  );
}
