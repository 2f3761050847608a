// Every event name the page listens to or sends. A leaf module: the channel reads it too.

// The core's terminal events: output as base64 chunks, and the exit of the session.
const PTY_DATA = 'pty://data/';
const PTY_EXIT = 'pty://exit/';

export function ptyDataEvent(sessionId: string): string {
  return PTY_DATA + sessionId;
}

export function ptyExitEvent(sessionId: string): string {
  return PTY_EXIT + sessionId;
}

// Terminal output is held back by the core until the page acknowledges it (flow control).
export function isTerminalOutput(name: string): boolean {
  return name.startsWith(PTY_DATA);
}

// Sent by serve mode to a page that fell so far behind that its terminals' output was skipped for it;
// the payload's `names` are the output events it missed.
export const OUTPUT_MISSED = 'korvel://output-missed';

// Sent by the desktop window.
export const CLOSE_REQUESTED = 'korvel://close-requested';
export const DRAG_DROP = 'korvel://drag-drop';
export const DEEP_LINK = 'deep-link://new-url';

// Between the main window and its pop-outs.
export const ACTIVE_CONTEXT = 'korvel:active-context';
export const THEME_CHANGED = 'korvel:theme-changed';
export const REQUEST_CONTEXT = 'korvel:request-context';
export const MEMORY_CAPTURE_NOW = 'korvel:mem-capture-now';
export const MEMORY_SEND_TO_AGENT = 'korvel:mem-send-to-agent';
