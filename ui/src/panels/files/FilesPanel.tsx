// The "Preview" panel: the workspace's file tree with a filter, and a small tabbed editor with line numbers
// and colouring. Files are listed, read and written only through the core's project commands.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { CloseIcon, ReloadIcon } from '../../kit/icons';
import { PanelHeader } from '../PanelHeader';
import type { PanelProps } from '../registry';
import { CodeEditor } from './codeEditor';
import { Chevron, FileIcon, FolderIcon } from './FileIcon';
import { FilesModel, type FilesState, type Tab } from './filesModel';
import { sizeText } from './logic/format';
import { LANGUAGE_LABELS, languageOf } from './logic/languages';
import { rowIndent, visibleRows, type Row } from './logic/tree';
import { useQuestion } from './Question';
import './files.css';

export default function FilesPanel(props: PanelProps) {
  // A new folder is a new panel: tabs and tree of the old one are forgotten.
  return <FilesView key={props.root ?? ''} {...props} />;
}

const EMPTY: FilesState = {
  entries: new Map(),
  expanded: new Set(),
  loading: new Set(),
  filter: '',
  tabs: [],
  current: -1,
  loadingFile: false,
  saving: false,
  error: '',
};
const noStore = { subscribe: () => () => {}, getSnapshot: () => EMPTY };

function FilesView({ root, maximized, popOut, onClose, onToggleMaximize, onPopOut }: PanelProps) {
  const { ask, dialog } = useQuestion();
  const model = useMemo(() => (root ? new FilesModel(root, ask) : null), [root, ask]);
  const source = model ?? noStore;
  const state = useSyncExternalStore(source.subscribe, source.getSnapshot);
  const editors = useRef(new Map<string, CodeEditor>());

  useEffect(() => {
    if (!model) return;
    void model.list('');
    return () => model.dispose();
  }, [model]);

  useEffect(() => {
    if (!model) return;
    model.onFocusEditor = () =>
      requestAnimationFrame(() => {
        const tab = model.currentTab;
        if (tab) editors.current.get(tab.entry.relativePath)?.focus();
      });
  }, [model]);

  const current = state.tabs[state.current] ?? null;
  const dirty = Boolean(current?.dirty);
  const isMax = maximized || popOut;

  return (
    <div className={`panel fx-panel${isMax ? ' maximized' : ''}`}>
      <PanelHeader
        title="Preview"
        name="preview"
        maximized={maximized}
        onPopOut={onPopOut}
        onToggleMaximize={onToggleMaximize}
        onClose={onClose}
      >
        {dirty && <span className="panel-badge accent fx-unsaved">Unsaved</span>}
      </PanelHeader>
      {state.error && (
        <div className="fx-error" role="alert">
          {state.error}
        </div>
      )}
      <div className="fx-body">
        <Explorer model={model} state={state} root={root} />
        <section className="fx-main">
          {state.tabs.length > 0 && model && <Tabs model={model} state={state} />}
          <EditorHeader model={model} state={state} current={current} />
          <div className="fx-editors">
            {state.tabs.map((tab, index) => (
              <EditorHost
                key={tab.entry.relativePath}
                tab={tab}
                active={index === state.current}
                disabled={state.loadingFile}
                model={model!}
                editors={editors.current}
              />
            ))}
            {!current && <p className="fx-empty">{state.loadingFile ? 'Opening…' : 'Select a file from the workspace.'}</p>}
          </div>
        </section>
      </div>
      {dialog}
    </div>
  );
}

const ROW_HEIGHT = 24;

function Explorer({ model, state, root }: { model: FilesModel | null; state: FilesState; root: string | null }) {
  const rows = useMemo(
    () => visibleRows({ entries: state.entries, expanded: state.expanded, loading: state.loading }, state.filter),
    [state.entries, state.expanded, state.loading, state.filter],
  );
  const currentPath = state.tabs[state.current]?.entry.relativePath ?? null;
  return (
    <aside className="fx-explorer" aria-label="Files">
      <div className="fx-explorer-head">
        <div className="fx-explorer-title">
          <span>Files</span>
          <span className="fx-explorer-root" title={root ?? undefined}>
            {root ? 'Workspace' : 'No folder'}
          </span>
        </div>
        {model && (
          <button type="button" className="icon-button" title="Refresh files" aria-label="Refresh files" onClick={() => void model.refresh()}>
            <ReloadIcon size={12} />
          </button>
        )}
      </div>
      <div className="fx-filter">
        <input
          type="search"
          placeholder="Filter files"
          aria-label="Filter files"
          value={state.filter}
          disabled={!model}
          spellCheck={false}
          onChange={(event) => model?.setFilter(event.target.value)}
        />
      </div>
      {model ? (
        <TreeRows rows={rows} currentPath={currentPath} model={model} empty={state.entries.has('') && rows.length === 0} filtered={Boolean(state.filter.trim())} />
      ) : (
        <p className="fx-tree-note">Open a workspace first.</p>
      )}
    </aside>
  );
}

// Only the rows in view (and a screen around them) are in the page, so a folder of thousands of entries
// opens at once.
function TreeRows({ rows, currentPath, model, empty, filtered }: { rows: Row[]; currentPath: string | null; model: FilesModel; empty: boolean; filtered: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 600 });
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    const update = () => setView({ top: node.scrollTop, height: node.clientHeight || 600 });
    update();
    const observer = new ResizeObserver(update);
    observer.observe(node);
    node.addEventListener('scroll', update, { passive: true });
    return () => {
      observer.disconnect();
      node.removeEventListener('scroll', update);
    };
  }, []);
  const screen = Math.ceil(view.height / ROW_HEIGHT);
  const first = Math.max(0, Math.floor(view.top / ROW_HEIGHT) - screen);
  const last = Math.min(rows.length, Math.floor(view.top / ROW_HEIGHT) + 2 * screen + 1);
  return (
    <div className="fx-tree" ref={box} role="tree" aria-label="Workspace files">
      {empty && <p className="fx-tree-note">{filtered ? 'No loaded file matches.' : 'This folder is empty.'}</p>}
      <div className="fx-tree-sizer" style={{ height: rows.length * ROW_HEIGHT }}>
        {rows.slice(first, last).map((row, i) => (
          <TreeRow key={row.entry.relativePath} row={row} top={(first + i) * ROW_HEIGHT} current={row.entry.relativePath === currentPath} model={model} />
        ))}
      </div>
    </div>
  );
}

const TreeRow = memo(function TreeRow({ row, top, current, model }: { row: Row; top: number; current: boolean; model: FilesModel }) {
  const { entry, depth, expanded, loading } = row;
  const onActivate = () => (entry.isDir ? model.toggleFolder(entry.relativePath) : void model.open(entry));
  return (
    <div
      className={`fx-row${current ? ' current' : ''}`}
      role="treeitem"
      aria-expanded={entry.isDir ? expanded : undefined}
      aria-selected={current}
      tabIndex={0}
      title={entry.relativePath}
      style={{ top, paddingLeft: rowIndent(depth) }}
      onClick={onActivate}
      onKeyDown={(event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          onActivate();
        }
      }}
    >
      <span className="fx-row-chevron">{entry.isDir && <Chevron open={expanded} />}</span>
      {entry.isDir ? <FolderIcon open={expanded} /> : <FileIcon name={entry.name} />}
      <span className="fx-row-name">{entry.name}</span>
      {loading && <span className="fx-row-loading">...</span>}
    </div>
  );
});

function Tabs({ model, state }: { model: FilesModel; state: FilesState }) {
  return (
    <div className="fx-tabs" role="tablist" aria-label="Open files">
      {state.tabs.map((tab, index) => (
        <div
          key={tab.entry.relativePath}
          className={`fx-tab${index === state.current ? ' current' : ''}`}
          role="tab"
          aria-selected={index === state.current}
          title={tab.entry.relativePath}
          onMouseDown={(event) => {
            // A middle click closes, as in most editors.
            if (event.button === 1) {
              event.preventDefault();
              void model.close(index);
            }
          }}
          onClick={() => void model.switchTo(index)}
        >
          <FileIcon name={tab.entry.name} size={14} />
          <span className="fx-tab-name">{tab.entry.name}</span>
          {tab.dirty && (
            <span className="fx-tab-dirty" aria-label="Unsaved changes">
              ●
            </span>
          )}
          <button
            type="button"
            className="fx-tab-close"
            title="Close"
            aria-label="Close"
            onClick={(event) => {
              event.stopPropagation();
              void model.close(index);
            }}
          >
            <CloseIcon size={10} />
          </button>
        </div>
      ))}
    </div>
  );
}

function EditorHeader({ model, state, current }: { model: FilesModel | null; state: FilesState; current: Tab | null }) {
  const language = LANGUAGE_LABELS[current ? languageOf(current.entry.relativePath) : 'text'];
  const canSave = Boolean(current?.dirty) && !state.saving;
  return (
    <div className="fx-editor-head">
      <div className="fx-editor-file">
        {current ? <FileIcon name={current.entry.name} /> : null}
        <span className="fx-editor-name" title={current?.entry.relativePath}>
          {current ? current.entry.name : 'No file selected'}
        </span>
        <span className="fx-editor-meta">{current && model ? `${language} · ${sizeText(model.sizeOf(current.entry))}` : language}</span>
      </div>
      <button type="button" className="button primary fx-save" title="Save file" disabled={!canSave} onClick={() => void model?.save()}>
        {state.saving ? 'Saving' : 'Save'}
      </button>
    </div>
  );
}

function EditorHost({ tab, active, disabled, model, editors }: { tab: Tab; active: boolean; disabled: boolean; model: FilesModel; editors: Map<string, CodeEditor> }) {
  const host = useRef<HTMLDivElement>(null);
  const path = tab.entry.relativePath;
  useLayoutEffect(() => {
    const editor = new CodeEditor(host.current!, {
      text: tab.saved,
      language: languageOf(path),
      onChange: (text) => model.edited(path, text),
      onSave: () => void model.save(),
    });
    editors.set(path, editor);
    return () => {
      editors.delete(path);
      editor.dispose();
    };
    // One editor per open file for the tab's whole life: it keeps its undo history, caret and scroll.
  }, [path]);
  useEffect(() => {
    editors.get(path)?.setDisabled(disabled);
  }, [disabled, editors, path]);
  return <div ref={host} className={`fx-editor-host${active ? ' active' : ''}`} data-path={path} />;
}
