// Events from the desktop window, and the events the main window and its pop-outs exchange.
import { emit, invoke, listen, type UnlistenFn } from '../channel';
import { desktopHandler } from '../desktop';
import {
  ACTIVE_CONTEXT,
  CLOSE_REQUESTED,
  DEEP_LINK,
  DRAG_DROP,
  MEMORY_CAPTURE_NOW,
  MEMORY_SEND_TO_AGENT,
  REQUEST_CONTEXT,
  THEME_CHANGED,
} from './eventNames';

type Handler<T> = (payload: T) => void;

function on<T>(name: string, handler: Handler<T>): Promise<UnlistenFn> {
  return listen<T>(name, (event) => handler(event.payload));
}

// ---- from the desktop window ----

// The user asked to close the main window; the page saves, then destroys it.
export function onCloseRequested(handler: () => void): Promise<UnlistenFn> {
  return on(CLOSE_REQUESTED, () => handler());
}

// Files dragged onto the window from outside: positions in device pixels, paths on drop.
export interface NativeDragPayload {
  type: 'enter' | 'over' | 'leave' | 'drop';
  paths?: unknown;
  position?: { x?: unknown; y?: unknown };
}

export function onNativeDrag(handler: Handler<NativeDragPayload>): Promise<UnlistenFn> {
  return on(DRAG_DROP, handler);
}

// A "korvel://" address arrived (a second launch); the payload is a list holding it.
export function onDeepLink(handler: Handler<unknown>): Promise<UnlistenFn> {
  return on(DEEP_LINK, handler);
}

// ---- between the main window and its pop-outs ----

export interface ActiveContext {
  workspaceId: string;
  cwd: string;
  name: string;
  slug: string;
  terminals: { id: string; title: string; kind: string }[];
}

export function sendActiveContext(context: ActiveContext): void {
  emit(ACTIVE_CONTEXT, context);
}

export function onActiveContext(handler: Handler<ActiveContext>): Promise<UnlistenFn> {
  return on(ACTIVE_CONTEXT, handler);
}

export function sendThemeChanged(themeName: string): void {
  emit(THEME_CHANGED, { themeName });
}

export function onThemeChanged(handler: Handler<{ themeName: string }>): Promise<UnlistenFn> {
  return on(THEME_CHANGED, handler);
}

// Sent by a pop-out to the main window only. Served to a browser there are no window labels: it goes to every
// page, and only a main window's page listens to these events.
function emitToMain(event: string, payload: unknown = null): Promise<null> {
  if (!desktopHandler()) {
    emit(event, payload);
    return Promise.resolve(null);
  }
  return invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event, payload });
}

export function requestContext(): Promise<null> {
  return emitToMain(REQUEST_CONTEXT);
}

export function onContextRequested(handler: () => void): Promise<UnlistenFn> {
  return on(REQUEST_CONTEXT, () => handler());
}

export function requestMemoryCapture(): Promise<null> {
  return emitToMain(MEMORY_CAPTURE_NOW);
}

export function onMemoryCaptureRequested(handler: () => void): Promise<UnlistenFn> {
  return on(MEMORY_CAPTURE_NOW, () => handler());
}

// `targetId` null means the active pane.
export interface SendToAgent {
  text: string;
  targetId: string | null;
}

export function sendNoteToAgent(message: SendToAgent): Promise<null> {
  return emitToMain(MEMORY_SEND_TO_AGENT, message);
}

export function onNoteSentToAgent(handler: Handler<SendToAgent>): Promise<UnlistenFn> {
  return on(MEMORY_SEND_TO_AGENT, handler);
}
