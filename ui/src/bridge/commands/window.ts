// The desktop shell's built-in commands (the access list): windows, child web views and the opener.
// Only the desktop program answers them; in serve mode they reject. Without `label` a window command acts on
// the calling window.
import { invoke } from '../channel';
import { desktopHandler } from '../desktop';

// Inside the desktop program: native child views and further windows exist. In a browser (serve mode) the
// page uses frames and browser windows instead.
export function inDesktopWindow(): boolean {
  return desktopHandler() !== undefined;
}

const windowCommand = <T>(command: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:window|${command}`, args);
const webviewCommand = <T>(command: string, args: Record<string, unknown> = {}) =>
  invoke<T>(`plugin:webview|${command}`, args);

const target = (label?: string): Record<string, unknown> => (label === undefined ? {} : { label });

// ---- windows ----

// Closes at once, without asking the page first.
export function windowDestroy(label?: string): Promise<null> {
  return windowCommand('destroy', target(label));
}

// As the title bar's close button: the main window first asks its page (korvel://close-requested).
export function windowClose(label?: string): Promise<null> {
  return windowCommand('close', target(label));
}

export function windowSetFocus(label?: string): Promise<null> {
  return windowCommand('set_focus', target(label));
}

export function windowUnminimize(label?: string): Promise<null> {
  return windowCommand('unminimize', target(label));
}

export function windowSetFullscreen(value: boolean, label?: string): Promise<null> {
  return windowCommand('set_fullscreen', { ...target(label), value });
}

export function windowIsFullscreen(label?: string): Promise<boolean> {
  return windowCommand('is_fullscreen', target(label));
}

// The labels of every open window ("main", "popout-<kind>").
export function windowLabels(): Promise<string[]> {
  return windowCommand('get_all_windows');
}

export interface NewWindowOptions {
  label: string;
  // A path of this page, e.g. "index.html?pane=git".
  url: string;
  title: string;
  width: number;
  height: number;
  decorations?: boolean;
  resizable?: boolean;
  focus?: boolean;
  center?: boolean;
}

export function createWindow(options: NewWindowOptions): Promise<null> {
  return webviewCommand('create_webview_window', { options });
}

// ---- child web views laid over the page (the browser panel) ----

export interface ChildViewOptions {
  label: string;
  url: string;
  x: number;
  y: number;
  width: number;
  height: number;
  focus?: boolean;
}

export function createChildView(options: ChildViewOptions): Promise<null> {
  return webviewCommand('create_webview', { options });
}

export function setChildViewPosition(label: string, x: number, y: number): Promise<null> {
  return webviewCommand('set_webview_position', { label, value: { Logical: { x, y } } });
}

export function setChildViewSize(label: string, width: number, height: number): Promise<null> {
  return webviewCommand('set_webview_size', { label, value: { Logical: { width, height } } });
}

export function showChildView(label: string): Promise<null> {
  return webviewCommand('webview_show', { label });
}

export function hideChildView(label: string): Promise<null> {
  return webviewCommand('webview_hide', { label });
}

export function focusChildView(label: string): Promise<null> {
  return webviewCommand('set_webview_focus', { label });
}

export function zoomChildView(label: string, value: number): Promise<null> {
  return webviewCommand('set_webview_zoom', { label, value });
}

export function closeChildView(label: string): Promise<null> {
  return webviewCommand('webview_close', { label });
}

// ---- opener ----

// http, https, mailto and tel addresses only.
export function openUrl(url: string): Promise<null> {
  return invoke('plugin:opener|open_url', { url });
}

export function revealInFolder(path: string): Promise<null> {
  return invoke('plugin:opener|reveal_item_in_dir', { path });
}
