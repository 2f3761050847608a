// Inside the desktop program each tab is a native web view drawn by the window over the panel's viewport. The
// page cannot draw over such a view, so a view that should not be seen is moved off screen and shrunk as well
// as hidden. Every call may fail (the view went with its window); only a creation error is worth showing.
import {
  closeChildView,
  createChildView,
  focusChildView,
  hideChildView,
  setChildViewPosition,
  setChildViewSize,
  showChildView,
} from '../../bridge/commands';
import { tabViewLabel, type BrowserTab } from './logic/tabs';

export interface ViewRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const CREATE_FAILED = 'Browser failed to open.';

interface TabView {
  label: string;
  serial: number;
  ready: boolean;
}

const ignore = () => undefined;

function rounded(rect: ViewRect): ViewRect {
  return {
    x: Math.round(rect.x),
    y: Math.round(rect.y),
    width: Math.max(1, Math.round(rect.width)),
    height: Math.max(1, Math.round(rect.height)),
  };
}

export class NativeTabs {
  private readonly views = new Map<string, TabView>();
  private selectedId = '';
  private rect: ViewRect = { x: 0, y: 0, width: 1, height: 1 };
  private hidden = false;
  private disposed = false;
  private unique = 0;

  constructor(
    private readonly instance: string,
    private readonly onError: (tabId: string, error: string | null) => void,
  ) {}

  // Brings the views in line with the tabs: new ones created, old ones closed, the selected one shown over
  // `rect` unless `hidden`, every other one hidden.
  sync(tabs: readonly BrowserTab[], selectedId: string, rect: ViewRect, hidden: boolean): void {
    if (this.disposed) return;
    this.selectedId = selectedId;
    this.rect = rounded(rect);
    this.hidden = hidden;
    const present = new Map(tabs.map((tab) => [tab.id, tab]));
    for (const [id, view] of [...this.views]) {
      const tab = present.get(id);
      if (!tab || tab.serial !== view.serial) this.close(id);
    }
    for (const tab of tabs) {
      const view = this.views.get(tab.id);
      if (!view) this.create(tab);
      else if (view.ready) this.place(tab.id, view);
    }
  }

  // The panel closed or unmounted: every view goes, and one still being created goes once it is.
  dispose(): void {
    this.disposed = true;
    for (const id of [...this.views.keys()]) this.close(id);
  }

  private shown(tabId: string): boolean {
    return tabId === this.selectedId && !this.hidden && this.rect.width >= 2 && this.rect.height >= 2;
  }

  private create(tab: BrowserTab): void {
    this.unique += 1;
    const view: TabView = { label: tabViewLabel(this.instance, String(this.unique), tab), serial: tab.serial, ready: false };
    this.views.set(tab.id, view);
    this.onError(tab.id, null);
    const selected = tab.id === this.selectedId;
    createChildView({ label: view.label, url: tab.url, ...this.rect, focus: selected }).then(
      () => {
        // The tab went, or navigated again, or the panel closed while this one was on its way.
        if (this.disposed || this.views.get(tab.id) !== view) {
          closeChildView(view.label).catch(ignore);
          return;
        }
        view.ready = true;
        this.place(tab.id, view);
        if (this.shown(tab.id)) focusChildView(view.label).catch(ignore);
      },
      (error: unknown) => {
        if (this.views.get(tab.id) !== view) return;
        this.views.delete(tab.id);
        this.onError(tab.id, (error instanceof Error ? error.message : String(error ?? '')) || CREATE_FAILED);
        // A view that failed is not made again until the user navigates: keep a record of its serial.
        this.views.set(tab.id, { ...view, ready: false, label: '' });
      },
    );
  }

  private place(tabId: string, view: TabView): void {
    if (!view.label) return;
    if (this.shown(tabId)) {
      setChildViewPosition(view.label, this.rect.x, this.rect.y).catch(ignore);
      setChildViewSize(view.label, this.rect.width, this.rect.height).catch(ignore);
      showChildView(view.label).catch(ignore);
    } else {
      hideChildView(view.label).catch(ignore);
      setChildViewPosition(view.label, -10000, -10000).catch(ignore);
      setChildViewSize(view.label, 1, 1).catch(ignore);
    }
  }

  private close(tabId: string): void {
    const view = this.views.get(tabId);
    this.views.delete(tabId);
    // One still being created is closed when its creation answers.
    if (view?.ready && view.label) closeChildView(view.label).catch(ignore);
  }
}
