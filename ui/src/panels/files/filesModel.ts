// The panel's own state: the loaded tree, the open tabs and their texts, and the calls that change them.
// Nothing here is persisted; the panel forgets it when it closes or the workspace folder changes.
import { projectListDir, projectReadFile, projectWriteFile } from '../../bridge/commands';
import { currentAfterClose } from './logic/tabs';
import { entryFromWire, parentOf, type Entry } from './logic/tree';

export interface Tab {
  entry: Entry;
  // The text as last read or written, and the text in the editor now.
  saved: string;
  text: string;
  dirty: boolean;
}

export interface FilesState {
  entries: ReadonlyMap<string, readonly Entry[]>;
  expanded: ReadonlySet<string>;
  loading: ReadonlySet<string>;
  filter: string;
  tabs: readonly Tab[];
  current: number;
  loadingFile: boolean;
  saving: boolean;
  error: string;
}

export type Ask = (question: string, confirm: string) => Promise<boolean>;

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export class FilesModel {
  private state: FilesState = {
    entries: new Map(),
    expanded: new Set(['']),
    loading: new Set(),
    filter: '',
    tabs: [],
    current: -1,
    loadingFile: false,
    saving: false,
    error: '',
  };
  private readonly listeners = new Set<() => void>();
  private disposed = false;
  // Asked to put the caret in the editor once the current tab is shown.
  onFocusEditor: () => void = () => {};

  constructor(
    readonly root: string,
    private readonly ask: Ask,
  ) {}

  get snapshot(): FilesState {
    return this.state;
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = () => this.state;

  dispose(): void {
    this.disposed = true;
    this.listeners.clear();
  }

  private set(patch: Partial<FilesState>): void {
    if (this.disposed) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  get currentTab(): Tab | null {
    return this.state.tabs[this.state.current] ?? null;
  }

  setFilter(filter: string): void {
    this.set({ filter });
  }

  async list(folder: string): Promise<void> {
    this.set({ loading: new Set(this.state.loading).add(folder), error: '' });
    try {
      const listed = (await projectListDir(this.root, folder)).map(entryFromWire);
      this.set({ entries: new Map(this.state.entries).set(folder, listed) });
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      const loading = new Set(this.state.loading);
      loading.delete(folder);
      this.set({ loading });
    }
  }

  // Lists every folder shown again, for changes made outside the panel.
  async refresh(): Promise<void> {
    const folders = [...this.state.expanded].filter((folder) => folder === '' || this.state.entries.has(parentOf(folder)));
    await Promise.all(folders.map((folder) => this.list(folder)));
  }

  toggleFolder(folder: string): void {
    const expanded = new Set(this.state.expanded);
    if (expanded.has(folder)) {
      expanded.delete(folder);
      this.set({ expanded });
      return;
    }
    expanded.add(folder);
    this.set({ expanded });
    if (!this.state.entries.has(folder) && !this.state.loading.has(folder)) void this.list(folder);
  }

  private async mayLeaveCurrent(): Promise<boolean> {
    const tab = this.currentTab;
    return !tab?.dirty || this.ask('Discard unsaved changes in the current file?', 'Discard');
  }

  async open(entry: Entry): Promise<void> {
    if (this.state.loadingFile) return;
    const index = this.state.tabs.findIndex((tab) => tab.entry.relativePath === entry.relativePath);
    if (index === this.state.current && index >= 0) {
      this.onFocusEditor();
      return;
    }
    if (!(await this.mayLeaveCurrent())) return;
    if (index >= 0) {
      this.set({ current: index });
      this.onFocusEditor();
      return;
    }
    this.set({ loadingFile: true, error: '' });
    try {
      const text = await projectReadFile(this.root, entry.relativePath);
      // Opened meanwhile by a second click.
      const again = this.state.tabs.findIndex((tab) => tab.entry.relativePath === entry.relativePath);
      if (again >= 0) this.set({ current: again });
      else this.set({ tabs: [...this.state.tabs, { entry, saved: text, text, dirty: false }], current: this.state.tabs.length });
      this.onFocusEditor();
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      this.set({ loadingFile: false });
    }
  }

  async switchTo(index: number): Promise<void> {
    if (index === this.state.current || !this.state.tabs[index]) return;
    if (!(await this.mayLeaveCurrent())) return;
    this.set({ current: index });
    this.onFocusEditor();
  }

  async close(index: number): Promise<void> {
    const tab = this.state.tabs[index];
    if (!tab) return;
    if (tab.dirty && !(await this.ask(`Discard unsaved changes in ${tab.entry.name}?`, 'Discard'))) return;
    // The tab list may have changed while the question was open.
    const at = this.state.tabs.indexOf(tab);
    if (at < 0) return;
    const tabs = this.state.tabs.filter((_, i) => i !== at);
    this.set({ tabs, current: currentAfterClose(this.state.current, at, this.state.tabs.length) });
  }

  // The editor's text changed; the panel only hears of it when the dirty mark changes.
  edited(relativePath: string, text: string): void {
    const index = this.state.tabs.findIndex((tab) => tab.entry.relativePath === relativePath);
    const tab = this.state.tabs[index];
    if (!tab) return;
    tab.text = text;
    const dirty = text !== tab.saved;
    if (dirty === tab.dirty) return;
    const tabs = this.state.tabs.slice();
    tabs[index] = { ...tab, dirty };
    this.set({ tabs });
  }

  async save(): Promise<void> {
    const tab = this.currentTab;
    if (!tab || !tab.dirty || this.state.saving) return;
    const path = tab.entry.relativePath;
    const contents = tab.text;
    this.set({ saving: true, error: '' });
    try {
      // Someone else (an agent, another editor) may have written the file since it was read here.
      let onDisk: string | null = null;
      try {
        onDisk = await projectReadFile(this.root, path);
      } catch {
        onDisk = null;
      }
      if (onDisk !== null && onDisk !== tab.saved && onDisk !== contents) {
        const overwrite = await this.ask(`${tab.entry.name} was changed on disk since it was opened. Overwrite it with this version?`, 'Overwrite');
        if (!overwrite) return;
      }
      await projectWriteFile(this.root, path, contents);
      const index = this.state.tabs.findIndex((t) => t.entry.relativePath === path);
      const current = this.state.tabs[index];
      if (current) {
        const tabs = this.state.tabs.slice();
        tabs[index] = { ...current, saved: contents, dirty: current.text !== contents };
        this.set({ tabs });
      }
      void this.list(parentOf(path));
    } catch (error) {
      this.set({ error: errorText(error) });
    } finally {
      this.set({ saving: false });
    }
  }

  // The size the header shows: from the latest listing of the file's folder.
  sizeOf(entry: Entry): number | null {
    const listed = this.state.entries.get(parentOf(entry.relativePath))?.find((e) => e.relativePath === entry.relativePath);
    return (listed ?? entry).size;
  }
}

