// What goes into a pane's session: keystrokes, mouse reports, pasted and typed text. Text written before
// the session runs waits in order and goes once it does; after the session ended it is dropped.
import type { Terminal } from '@xterm/xterm';
import { ptyWrite } from '../../bridge/commands';
import { binaryStringToBase64, utf8ToBase64 } from '../../logic/base64';

export type InputState = 'waiting' | 'open' | 'closed';

export class InputWriter {
  private queue: string[] = [];

  constructor(
    private readonly id: string,
    private readonly state: () => InputState,
  ) {}

  writeText(text: string): void {
    const state = this.state();
    if (state === 'waiting') this.queue.push(utf8ToBase64(text));
    else if (state === 'open') this.writeBase64(utf8ToBase64(text));
  }

  // Mouse reports cannot wait for the session: dropped until it runs.
  writeBinary(data: string): void {
    if (this.state() === 'open') this.writeBase64(binaryStringToBase64(data));
  }

  // The session runs: what waited goes first.
  flush(): void {
    const queued = this.queue;
    this.queue = [];
    for (const chunk of queued) this.writeBase64(chunk);
  }

  drop(): void {
    this.queue = [];
  }

  private writeBase64(data: string): void {
    ptyWrite(this.id, data).catch(() => {});
  }
}

// Ctrl+V pastes through the page (so images reach agents that read the clipboard themselves), and the
// window's own shortcuts (new or closed pane, font size) must not also reach the shell.
export function installKeys(term: Terminal, paste: () => void): void {
  term.attachCustomKeyEventHandler((event) => {
    if (event.type !== 'keydown') return true;
    const mod = event.ctrlKey || event.metaKey;
    if (!mod) return true;
    const key = event.key.toLowerCase();
    if (key === 'v' && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      paste();
      return false;
    }
    if (event.shiftKey && ['d', 't', 'w', 'n'].includes(key)) return false;
    if (!event.altKey && ['+', '=', '-', '_'].includes(event.key)) return false;
    return true;
  });
}

// An image on the clipboard is announced to the agent with Ctrl+V, which then reads the clipboard itself;
// text is inserted as typed.
export async function pasteClipboard(insert: (text: string) => void, writeText: (text: string) => void): Promise<void> {
  const clipboard = navigator.clipboard;
  if (!clipboard) return;
  try {
    if (clipboard.read) {
      try {
        const items = await clipboard.read();
        if (items.some((item) => item.types.some((type) => type.startsWith('image/')))) {
          writeText('\x16');
          return;
        }
      } catch {
        // No permission for rich reads, or nothing readable: text may still be there.
      }
    }
    insert(await clipboard.readText());
  } catch {
    // Clipboard refused.
  }
}

export function copySelection(term: Terminal): void {
  const selection = term.getSelection();
  if (!selection) return;
  navigator.clipboard?.writeText(selection).catch(() => {});
  term.clearSelection();
}
