// The memory page: every note of the vault grouped by workspace, a note read as Markdown or edited as text,
// sending a note into an agent's pane, capturing the session now, and the graph of notes, workspaces and
// agents.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { NoteSummary } from '../../bridge/commands';
import { PlusIcon, ReloadIcon, SearchIcon, TrashIcon } from '../../kit/icons';
import { useDismiss } from '../../hooks/useDismiss';
import { PanelHeader } from '../PanelHeader';
import type { PanelProps } from '../registry';
import { GraphView } from './GraphView';
import { useMainWindowHost, usePopOutHost, vault, type MemoryHost } from './host';
import { groupNotes, noteTime } from './logic/list';
import { renderMarkdown, resolveWikiLink } from './logic/markdown';
import { MemoryIcon } from './icons';
import './memory.css';

const SENT_MS = 1_600;

interface Selected {
  workspace: string;
  file: string;
}

const sameNote = (a: Selected | null, b: Selected | null) => Boolean(a && b && a.workspace === b.workspace && a.file === b.file);

function NoteList({
  notes,
  loading,
  selected,
  onSelect,
  onNew,
}: {
  notes: NoteSummary[];
  loading: boolean;
  selected: Selected | null;
  onSelect(note: Selected): void;
  onNew(): void;
}) {
  const [search, setSearch] = useState('');
  const groups = useMemo(() => groupNotes(notes, search), [notes, search]);
  return (
    <aside className="memory-list" aria-label="Notes">
      <div className="memory-search">
        <SearchIcon size={13} />
        <input type="search" placeholder="Search memory…" aria-label="Search memory" value={search} onChange={(event) => setSearch(event.target.value)} />
        <button type="button" className="memory-new" title="New note" aria-label="New note" onClick={onNew}>
          <PlusIcon size={13} />
        </button>
      </div>
      <div className="memory-groups">
        {loading && notes.length === 0 ? (
          <p className="memory-list-state">Loading…</p>
        ) : notes.length === 0 ? (
          <div className="memory-list-state">
            <p>No memories yet.</p>
            <p className="muted">Work with an agent, then close the app — your conversation is saved here automatically. Or press + to write a note.</p>
          </div>
        ) : (
          groups.map(([workspace, group]) => (
            <section key={workspace} className="memory-group" aria-label={workspace}>
              <h3>
                <span>{workspace}</span>
                <span className="memory-count">{group.length}</span>
              </h3>
              <ul>
                {group.map((note) => {
                  const active = sameNote(selected, note);
                  return (
                    <li key={note.file}>
                      <button
                        type="button"
                        className={`memory-row${active ? ' selected' : ''}${note.file.endsWith('-session.md') ? ' session' : ''}`}
                        aria-current={active ? 'true' : undefined}
                        title={`${note.workspace}/${note.file}`}
                        onClick={() => onSelect({ workspace: note.workspace, file: note.file })}
                      >
                        <span className="memory-row-title">{note.title || note.file}</span>
                        <span className="memory-row-time">{noteTime(note.updatedAt)}</span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </section>
          ))
        )}
      </div>
    </aside>
  );
}

function SendButton({ host, text }: { host: MemoryHost; text: string }) {
  const [menuOpen, setMenuOpen] = useState(false);
  const [sent, setSent] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const sentTimer = useRef<number | undefined>(undefined);

  useEffect(() => () => window.clearTimeout(sentTimer.current), []);
  // Escape closes the menu first, not the page.
  useDismiss(menuOpen, anchor, useCallback(() => setMenuOpen(false), []));

  const send = async (targetId: string | null) => {
    if (!(await host.send(text, targetId))) return;
    setMenuOpen(false);
    setSent(true);
    window.clearTimeout(sentTimer.current);
    sentTimer.current = window.setTimeout(() => setSent(false), SENT_MS);
  };

  return (
    <div className="memory-send" ref={anchor}>
      <button type="button" className="memory-button primary send-main" title="Paste this note into the active agent terminal" onClick={() => void send(null)}>
        {sent ? 'Sent ✓' : 'Send to agent'}
      </button>
      <button
        type="button"
        className="memory-button primary send-caret"
        title="Choose which agent to send to"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
      >
        ▾
      </button>
      {menuOpen && (
        <div className="memory-send-menu" role="menu" aria-label="Send memory to…">
          <div className="memory-send-head">Send memory to…</div>
          {host.targets.length === 0 ? (
            <p className="memory-send-empty">No open agents in this workspace.</p>
          ) : (
            host.targets.map((target) => (
              <button key={target.id} type="button" role="menuitem" className="memory-send-row" onClick={() => void send(target.id)}>
                <span className={`memory-glyph kind-${target.kind}`}>{(target.kind[0] ?? '?').toUpperCase()}</span>
                <span className="memory-send-title">{target.title}</span>
                <span className="memory-send-kind">{target.kind}</span>
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}

function MemoryPageView({ host, onClose, onPopOut }: { host: MemoryHost; onClose(): void; onPopOut?: () => void }) {
  const [notes, setNotes] = useState<NoteSummary[]>([]);
  const [loading, setLoading] = useState(true);
  const [selected, setSelected] = useState<Selected | null>(null);
  const [text, setText] = useState('');
  const [savedText, setSavedText] = useState('');
  const [tab, setTab] = useState<'preview' | 'edit'>('preview');
  const [view, setView] = useState<'notes' | 'graph'>('notes');
  const [capturing, setCapturing] = useState(false);
  const everSelected = useRef(false);
  const readSerial = useRef(0);

  const select = useCallback(async (note: Selected | null, nextTab: 'preview' | 'edit' = 'preview') => {
    const serial = ++readSerial.current;
    setSelected(note);
    if (note) everSelected.current = true;
    const contents = note ? await vault.read(note.workspace, note.file) : '';
    // A later choice wins over a slow read.
    if (serial !== readSerial.current) return;
    setText(contents);
    setSavedText(contents);
    setTab(nextTab);
  }, []);

  const reload = useCallback(async () => {
    setLoading(true);
    const list = await vault.list();
    setNotes(list);
    setLoading(false);
    if (!everSelected.current && list.length > 0) void select({ workspace: list[0].workspace, file: list[0].file });
    return list;
  }, [select]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const textRef = useRef(text);
  textRef.current = text;

  const save = useCallback(async () => {
    const note = selectedRef.current;
    if (!note) return;
    const contents = textRef.current;
    if (await vault.save(note.workspace, note.file, contents)) {
      setSavedText(contents);
      void reload();
    }
  }, [reload]);

  const remove = async () => {
    if (!selected) return;
    await vault.remove(selected.workspace, selected.file);
    void select(null);
    void reload();
  };

  const newNote = async () => {
    const file = `note-${Date.now().toString(36).slice(-5)}.md`;
    const note = { workspace: host.slug, file };
    if (!(await vault.save(note.workspace, file, '# New note\n\nWrite anything you want future agents to remember.\n'))) return;
    await reload();
    void select(note, 'edit');
  };

  const capture = async () => {
    setCapturing(true);
    try {
      await host.capture();
    } finally {
      setCapturing(false);
      void reload();
    }
  };

  const tabRef = useRef(tab);
  tabRef.current = tab;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === 's') {
        event.preventDefault();
        void save();
      } else if (event.key === 'Escape' && tabRef.current === 'preview' && !event.defaultPrevented) {
        onClose();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [save, onClose]);

  const html = useMemo(() => renderMarkdown(text), [text]);
  const dirty = text !== savedText;
  const current = notes.find((note) => sameNote(note, selected));

  const onPreviewClick = (event: ReactMouseEvent<HTMLDivElement>) => {
    const link = (event.target as HTMLElement).closest('a.wiki-link');
    if (!(link instanceof HTMLElement)) return;
    event.preventDefault();
    const target = resolveWikiLink(link.dataset.wiki ?? '', notes);
    if (target) void select({ workspace: target.workspace, file: target.file });
  };

  const openFromGraph = (note: Selected) => {
    setView('notes');
    void select(note);
  };

  return (
    <div className="memory-screen" role="dialog" aria-modal="true" aria-labelledby="memory-heading">
      <PanelHeader
        className="memory-head"
        title={
          <div className="memory-brand">
            <span className="memory-logo">
              <MemoryIcon />
            </span>
            <div>
              <h1 id="memory-heading">Memory</h1>
              <p>Agent vault · what we were working on</p>
            </div>
          </div>
        }
        name="memory"
        onPopOut={onPopOut}
        onClose={onClose}
        actions={
          <>
            <label className="memory-autosave" title="Auto-save conversations on close">
              <input
                type="checkbox"
                checked={host.autoSave}
                disabled={!host.autoSaveChangeable}
                onChange={(event) => host.setAutoSave(event.target.checked)}
              />
              <span>Auto-save</span>
            </label>
            <button type="button" className="memory-button" title="Capture the current session into memory now" disabled={capturing} onClick={() => void capture()}>
              {capturing ? 'Saving…' : 'Save session'}
            </button>
            <button type="button" className="memory-icon" title="Reload notes" aria-label="Reload notes" onClick={() => void reload()}>
              <ReloadIcon />
            </button>
          </>
        }
      >
        <div className="memory-switch" role="tablist" aria-label="View">
          <button type="button" role="tab" aria-selected={view === 'notes'} className={view === 'notes' ? 'on' : ''} onClick={() => setView('notes')}>
            Notes
          </button>
          <button type="button" role="tab" aria-selected={view === 'graph'} className={view === 'graph' ? 'on' : ''} onClick={() => setView('graph')}>
            Graph
          </button>
        </div>
      </PanelHeader>
      {view === 'graph' ? (
        <GraphView notes={notes} onOpen={openFromGraph} />
      ) : (
        <div className="memory-body">
          <NoteList notes={notes} loading={loading} selected={selected} onSelect={(note) => void select(note)} onNew={() => void newNote()} />
          <main className="memory-main">
            {!selected ? (
              <div className="memory-empty">
                <MemoryIcon size={40} />
                <p>Select a memory to read it, or capture the current session.</p>
              </div>
            ) : (
              <>
                <div className="memory-note-head">
                  <div className="memory-note-title">
                    <h2>{current?.title || selected.file}</h2>
                    <span>
                      {selected.workspace} / {selected.file}
                    </span>
                  </div>
                  <div className="memory-tabs" role="tablist" aria-label="Note">
                    <button type="button" role="tab" aria-selected={tab === 'preview'} className={tab === 'preview' ? 'on' : ''} onClick={() => setTab('preview')}>
                      Preview
                    </button>
                    <button type="button" role="tab" aria-selected={tab === 'edit'} className={tab === 'edit' ? 'on' : ''} onClick={() => setTab('edit')}>
                      {dirty ? 'Edit ●' : 'Edit'}
                    </button>
                  </div>
                  <div className="memory-note-actions">
                    <button type="button" className="memory-button" title="Save note (Ctrl+S)" disabled={!dirty} onClick={() => void save()}>
                      Save
                    </button>
                    <SendButton host={host} text={text} />
                    <button type="button" className="memory-icon danger" title="Delete note" aria-label="Delete note" onClick={() => void remove()}>
                      <TrashIcon />
                    </button>
                  </div>
                </div>
                {tab === 'preview' ? (
                  <div className="memory-preview markdown" onClick={onPreviewClick} dangerouslySetInnerHTML={{ __html: html }} />
                ) : (
                  <textarea
                    className="memory-editor"
                    aria-label="Note text"
                    spellCheck={false}
                    placeholder="Write Markdown… use [[Note Title]] to link other memories."
                    value={text}
                    onChange={(event) => setText(event.target.value)}
                  />
                )}
              </>
            )}
          </main>
        </div>
      )}
    </div>
  );
}

function MainWindowPage({ onClose, onPopOut }: { onClose(): void; onPopOut?: () => void }) {
  return <MemoryPageView host={useMainWindowHost()} onClose={onClose} onPopOut={onPopOut} />;
}

function PopOutPage({ onClose }: { onClose(): void }) {
  return <MemoryPageView host={usePopOutHost()} onClose={onClose} />;
}

export default function MemoryPage({ popOut, onClose, onPopOut }: PanelProps) {
  return popOut ? <PopOutPage onClose={onClose} /> : <MainWindowPage onClose={onClose} onPopOut={onPopOut} />;
}
