// The preview editor's text field: a plain text area over a coloured layer, with a line-number gutter.
// The text area holds the text and does all editing, so the browser's caret, selection, input methods and
// undo work as everywhere; its own glyphs are transparent and the layer under it draws the same text in
// colour. The text area scrolls; the layer and the gutter follow it in the same frame (the wheel is taken
// over the whole editor and applied here, so a compositor scroll can never run ahead of the layer). Only the
// lines on screen, and a screen's worth around them, are in the layer and the gutter.
import { HighlightDocument } from './logic/document';
import type { Language } from './logic/languages';

export const LINE_HEIGHT = 19;
const PAD_Y = 8;
const TAB_SIZE = 4;
const IDLE_SLICE_MS = 6;

export interface CodeEditorOptions {
  text: string;
  language: Language;
  onChange(text: string): void;
  onSave(): void;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, className: string, parent?: HTMLElement): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  parent?.appendChild(node);
  return node;
}

// The indentation a file already uses: a tab when most indented lines start with one, else two or four
// spaces.
function indentUnit(text: string): string {
  let tabs = 0;
  let twos = 0;
  let fours = 0;
  const sample = text.length > 100_000 ? text.slice(0, 100_000) : text;
  for (const match of sample.matchAll(/\n([ \t]+)\S/g)) {
    const lead = match[1];
    if (lead[0] === '\t') tabs++;
    else if (lead.length % 4 === 0) fours++;
    else if (lead.length % 2 === 0) twos++;
  }
  if (tabs > twos + fours) return '\t';
  return twos > fours / 2 ? '  ' : '    ';
}

export class CodeEditor {
  readonly root: HTMLDivElement;
  readonly input: HTMLTextAreaElement;
  private readonly gutter: HTMLDivElement;
  private readonly gutterLines: HTMLDivElement;
  private readonly layer: HTMLDivElement;
  private readonly doc: HighlightDocument;
  private readonly indent: string;
  private drawn = { first: -1, last: -1, version: -1 };
  private version = 0;
  private idle = 0;
  private disposed = false;
  // The text area's scroll offsets and height as last seen, so that drawing after a key forces no layout.
  private view = { top: 0, left: 0, height: 0 };
  private digits = 0;
  private filled = false;
  private fillTimer = 0;
  private wantsDisabled = false;
  private wantsFocus = false;
  private drawnLineCount = 0;
  // The layer's line nodes for the lines drawn, and the markup each shows.
  private lineNodes: HTMLDivElement[] = [];
  private lineHtml: string[] = [];
  private readonly resize: ResizeObserver;

  constructor(
    host: HTMLElement,
    private readonly options: CodeEditorOptions,
  ) {
    this.root = el('div', 'fx-code-editor', host);
    this.gutter = el('div', 'fx-gutter', this.root);
    this.gutterLines = el('div', 'fx-gutter-lines', this.gutter);
    const code = el('div', 'fx-code', this.root);
    this.layer = el('div', 'fx-layer', code);
    this.layer.setAttribute('aria-hidden', 'true');
    this.input = el('textarea', 'fx-input', code);
    this.input.wrap = 'off';
    this.input.spellcheck = false;
    this.input.setAttribute('autocapitalize', 'off');
    this.input.setAttribute('autocomplete', 'off');
    this.input.setAttribute('autocorrect', 'off');
    this.input.setAttribute('aria-label', 'File contents');
    this.doc = new HighlightDocument(options.text, options.language);
    this.indent = indentUnit(options.text);
    // Laying out a long text in the text area takes far longer than colouring its first screen, so the
    // layer's first screen is drawn first and the text area is filled a frame later; until then it is
    // disabled, as while a file loads.
    this.input.disabled = true;
    requestAnimationFrame(() => {
      this.fillTimer = window.setTimeout(() => this.fill(), 0);
    });

    this.input.addEventListener('input', this.onInput);
    this.input.addEventListener('keydown', this.onKeyDown);
    this.input.addEventListener('scroll', this.onScroll, { passive: true });
    this.root.addEventListener('wheel', this.onWheel, { passive: false });
    this.resize = new ResizeObserver(() => {
      this.view.height = this.input.clientHeight;
      this.draw();
    });
    this.resize.observe(this.input);
    this.sizeGutter();
    this.draw();
  }

  get text(): string {
    return this.filled ? this.input.value : this.options.text;
  }

  get colored(): boolean {
    return this.doc.colored;
  }

  focus(): void {
    if (!this.filled) this.wantsFocus = true;
    else this.input.focus({ preventScroll: true });
  }

  setDisabled(disabled: boolean): void {
    this.wantsDisabled = disabled;
    if (this.filled) this.input.disabled = disabled;
  }

  private fill(): void {
    if (this.disposed || this.filled) return;
    this.input.value = this.options.text;
    this.filled = true;
    this.input.disabled = this.wantsDisabled;
    // Uncoloured text is drawn by the text area itself from now on.
    this.root.classList.toggle('fx-plain', !this.doc.colored);
    this.version++;
    this.draw();
    if (this.wantsFocus) this.input.focus({ preventScroll: true });
  }

  dispose(): void {
    this.disposed = true;
    clearTimeout(this.fillTimer);
    cancelIdle(this.idle);
    this.resize.disconnect();
    this.root.remove();
  }

  private sizeGutter(): void {
    const digits = Math.max(2, String(this.doc.lineCount).length);
    if (digits === this.digits) return;
    this.digits = digits;
    this.root.style.setProperty('--fx-gutter-digits', String(digits));
  }

  private onInput = () => {
    if (!this.filled) return;
    // Each read of the value copies the whole text out of the text area: read it once.
    const text = this.input.value;
    const wasColored = this.doc.colored;
    this.doc.update(text, this.visibleRange().last);
    if (wasColored !== this.doc.colored) this.root.classList.toggle('fx-plain', !this.doc.colored);
    this.sizeGutter();
    this.version++;
    this.draw();
    this.options.onChange(text);
  };

  private onScroll = () => {
    this.view.top = this.input.scrollTop;
    this.view.left = this.input.scrollLeft;
    this.draw();
  };

  // The wheel anywhere over the editor (the gutter too) scrolls the text area and never the page; applied
  // here, the layer moves in the same frame as the text.
  private onWheel = (event: WheelEvent) => {
    event.preventDefault();
    const unit = event.deltaMode === 1 ? LINE_HEIGHT : event.deltaMode === 2 ? this.input.clientHeight : 1;
    let dx = event.deltaX * unit;
    let dy = event.deltaY * unit;
    if (event.shiftKey && dx === 0) [dx, dy] = [dy, 0];
    this.input.scrollTop += dy;
    this.input.scrollLeft += dx;
    this.onScroll();
  };

  private visibleRange(): { first: number; last: number } {
    const top = this.view.top - PAD_Y;
    const height = this.view.height || 600;
    const first = Math.max(0, Math.floor(top / LINE_HEIGHT));
    const last = Math.min(this.doc.lineCount - 1, Math.ceil((top + height) / LINE_HEIGHT));
    return { first, last };
  }

  // Places the layer and the gutter under the text area's scroll offsets, and brings their lines up to date
  // when the text changed or the view left the lines drawn. A line whose colours did not change keeps its
  // node, so that a key repaints its own line and not the whole screen.
  private draw(): void {
    if (this.disposed) return;
    const { first, last } = this.visibleRange();
    const drawn = this.drawn;
    if (drawn.version !== this.version || first < drawn.first || last > drawn.last) {
      const screen = last - first + 1;
      const from = Math.max(0, first - screen);
      const to = Math.min(this.doc.lineCount - 1, last + screen);
      this.drawLines(from, to);
      if (from !== drawn.first || to !== drawn.last || this.doc.lineCount !== this.drawnLineCount) {
        let numbers = '';
        for (let i = from; i <= to; i++) numbers += `<div>${i + 1}</div>`;
        this.gutterLines.innerHTML = numbers;
        this.drawnLineCount = this.doc.lineCount;
      }
      this.drawn = { first: from, last: to, version: this.version };
      this.scheduleIdle();
    }
    const y = PAD_Y + this.drawn.first * LINE_HEIGHT - this.view.top;
    this.layer.style.transform = `translate(${-this.view.left}px, ${y}px)`;
    this.gutterLines.style.transform = `translateY(${y}px)`;
  }

  private drawLines(from: number, to: number): void {
    if (!this.doc.colored && this.filled) {
      if (this.lineNodes.length) this.clearLines();
      return;
    }
    const old = this.drawn;
    const keepFrom = Math.max(old.first, from);
    const keepTo = Math.min(old.last, to);
    if (this.lineNodes.length === 0 || keepFrom > keepTo) {
      this.clearLines();
    } else {
      // Drop the nodes that left the range at either end.
      const dropFront = keepFrom - old.first;
      const keep = keepTo - keepFrom + 1;
      for (const node of this.lineNodes.slice(0, dropFront)) node.remove();
      for (const node of this.lineNodes.slice(dropFront + keep)) node.remove();
      this.lineNodes = this.lineNodes.slice(dropFront, dropFront + keep);
      this.lineHtml = this.lineHtml.slice(dropFront, dropFront + keep);
      for (let k = 0; k < keep; k++) {
        const html = this.doc.lineHtml(keepFrom + k);
        if (html !== this.lineHtml[k]) {
          this.lineNodes[k].innerHTML = html;
          this.lineHtml[k] = html;
        }
      }
    }
    const kept = this.lineNodes.length;
    const firstKept = kept ? keepFrom : to + 1;
    const before = this.makeLines(from, firstKept - 1);
    const after = this.makeLines(kept ? keepTo + 1 : to + 1, to);
    if (before.nodes.length) this.layer.prepend(...before.nodes);
    if (after.nodes.length) this.layer.append(...after.nodes);
    this.lineNodes = [...before.nodes, ...this.lineNodes, ...after.nodes];
    this.lineHtml = [...before.html, ...this.lineHtml, ...after.html];
  }

  private makeLines(from: number, to: number): { nodes: HTMLDivElement[]; html: string[] } {
    const nodes: HTMLDivElement[] = [];
    const html: string[] = [];
    for (let i = from; i <= to; i++) {
      const node = document.createElement('div');
      node.className = 'fx-line';
      const markup = this.doc.lineHtml(i);
      node.innerHTML = markup;
      nodes.push(node);
      html.push(markup);
    }
    return { nodes, html };
  }

  private clearLines(): void {
    this.layer.textContent = '';
    this.lineNodes = [];
    this.lineHtml = [];
  }

  // The rest of the text is coloured in idle time, so that a jump far down finds it ready.
  private scheduleIdle(): void {
    if (this.idle || this.doc.complete) return;
    this.idle = requestIdle(() => {
      this.idle = 0;
      if (this.disposed) return;
      if (this.doc.work(IDLE_SLICE_MS)) this.scheduleIdle();
    });
  }

  private onKeyDown = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === 's') {
      event.preventDefault();
      this.options.onSave();
      return;
    }
    if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'Tab') {
      event.preventDefault();
      this.indentSelection(event.shiftKey);
    } else if (event.key === 'Enter' && !event.shiftKey) {
      // A new line starts at the indentation of the one it breaks.
      const value = this.input.value;
      const start = this.input.selectionStart;
      const lineStart = value.lastIndexOf('\n', start - 1) + 1;
      const lead = /^[ \t]*/.exec(value.slice(lineStart, start))![0];
      if (!lead) return;
      event.preventDefault();
      insertText(this.input, `\n${lead}`);
    }
  };

  private indentSelection(outdent: boolean): void {
    const input = this.input;
    const value = input.value;
    const { selectionStart: start, selectionEnd: end } = input;
    const multiLine = value.slice(start, end).includes('\n');
    if (!outdent && !multiLine) {
      insertText(input, this.indent);
      return;
    }
    const blockStart = value.lastIndexOf('\n', start - 1) + 1;
    // A selection ending at the start of a line leaves that line alone.
    const lastChar = end > start && value[end - 1] === '\n' ? end - 1 : end;
    let blockEnd = value.indexOf('\n', lastChar);
    if (blockEnd < 0) blockEnd = value.length;
    const lines = value.slice(blockStart, blockEnd).split('\n');
    const changed = lines.map((line) => {
      if (!outdent) return line.length ? this.indent + line : line;
      if (line.startsWith('\t')) return line.slice(1);
      const spaces = /^ */.exec(line)![0].length;
      return line.slice(Math.min(spaces, this.indent === '\t' ? TAB_SIZE : this.indent.length));
    });
    const replacement = changed.join('\n');
    if (replacement === value.slice(blockStart, blockEnd)) return;
    input.setSelectionRange(blockStart, blockEnd);
    insertText(input, replacement);
    if (multiLine) input.setSelectionRange(blockStart, blockStart + replacement.length);
  }
}

// Through the editing command, so that the change joins the text area's own undo history.
function insertText(input: HTMLTextAreaElement, text: string): void {
  if (!document.execCommand('insertText', false, text)) {
    input.setRangeText(text, input.selectionStart, input.selectionEnd, 'end');
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

type IdleHandle = number;
function requestIdle(callback: () => void): IdleHandle {
  return typeof requestIdleCallback === 'function' ? requestIdleCallback(callback, { timeout: 200 }) : window.setTimeout(callback, 16);
}
function cancelIdle(handle: IdleHandle): void {
  if (!handle) return;
  if (typeof cancelIdleCallback === 'function') cancelIdleCallback(handle);
  else clearTimeout(handle);
}
