// The preview editor's text field: a plain text area over a coloured layer, with a line-number gutter.
// The text area holds the text and does all editing, so the browser's caret, selection, input methods and
// undo work as everywhere; its own glyphs are transparent and the layer under it draws the same text in
// colour. Both sit in one scrolling box sized to the text, so they scroll together without a frame of lag.
// Only the lines on screen (and a screen's worth around them) are drawn, for the gutter and the layer alike.
import { HighlightDocument } from './logic/document';
import type { Language } from './logic/languages';

export const LINE_HEIGHT = 19;
const PAD_Y = 8;
const PAD_X = 12;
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

// Columns a line takes, tabs expanded.
function columnsOf(text: string, from: number, to: number): number {
  let columns = 0;
  for (let i = from; i < to; i++) columns = text.charCodeAt(i) === 9 ? columns + TAB_SIZE - (columns % TAB_SIZE) : columns + 1;
  return columns;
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
  private readonly scroller: HTMLDivElement;
  private readonly sizer: HTMLDivElement;
  private readonly gutter: HTMLDivElement;
  private readonly gutterLines: HTMLDivElement;
  private readonly layer: HTMLDivElement;
  private readonly doc: HighlightDocument;
  private readonly indent: string;
  private charWidth = 7.2;
  private maxColumns = 0;
  private drawn = { first: -1, last: -1, version: -1 };
  private version = 0;
  private idle = 0;
  private disposed = false;
  private readonly resize: ResizeObserver;

  constructor(
    host: HTMLElement,
    private readonly options: CodeEditorOptions,
  ) {
    this.root = el('div', 'fx-code-editor', host);
    this.scroller = el('div', 'fx-scroll', this.root);
    this.sizer = el('div', 'fx-sizer', this.scroller);
    this.gutter = el('div', 'fx-gutter', this.sizer);
    this.gutterLines = el('div', 'fx-gutter-lines', this.gutter);
    const code = el('div', 'fx-code', this.sizer);
    this.layer = el('div', 'fx-layer', code);
    this.layer.setAttribute('aria-hidden', 'true');
    this.input = el('textarea', 'fx-input', code);
    this.input.wrap = 'off';
    this.input.spellcheck = false;
    this.input.setAttribute('autocapitalize', 'off');
    this.input.setAttribute('autocomplete', 'off');
    this.input.setAttribute('autocorrect', 'off');
    this.input.setAttribute('aria-label', 'File contents');
    this.input.value = options.text;
    this.doc = new HighlightDocument(options.text, options.language);
    this.root.classList.toggle('fx-plain', !this.doc.colored);
    this.indent = indentUnit(options.text);
    this.maxColumns = this.widestLine();

    this.input.addEventListener('input', this.onInput);
    this.input.addEventListener('keydown', this.onKeyDown);
    // The text area is as large as its text, so it has nothing to scroll; a caret pushed past its edge
    // would still scroll it, which would shift it against the layer.
    this.input.addEventListener('scroll', this.onInputScroll);
    this.scroller.addEventListener('scroll', this.onScroll, { passive: true });
    this.resize = new ResizeObserver(() => this.draw());
    this.resize.observe(this.scroller);
    this.measure();
    void document.fonts?.ready.then(() => {
      if (!this.disposed) this.measure();
    });
  }

  get text(): string {
    return this.input.value;
  }

  get colored(): boolean {
    return this.doc.colored;
  }

  focus(): void {
    this.input.focus({ preventScroll: true });
  }

  setDisabled(disabled: boolean): void {
    this.input.disabled = disabled;
  }

  dispose(): void {
    this.disposed = true;
    cancelIdle(this.idle);
    this.resize.disconnect();
    this.root.remove();
  }

  private measure(): void {
    const probe = el('span', '', this.layer);
    probe.textContent = 'x'.repeat(200);
    const width = probe.getBoundingClientRect().width / 200;
    probe.remove();
    if (width > 0) this.charWidth = width;
    this.layout();
    this.draw(true);
  }

  private widestLine(): number {
    const { starts, text } = this.doc;
    let widest = 0;
    for (let i = 0; i < starts.length; i++) {
      const end = i + 1 < starts.length ? starts[i + 1] - 1 : text.length;
      // Tabs only widen a line; skip counting them when even the widest expansion would not matter.
      if ((end - starts[i]) * TAB_SIZE <= widest) continue;
      widest = Math.max(widest, columnsOf(text, starts[i], end));
    }
    return widest;
  }

  private layout(): void {
    const lines = this.doc.lineCount;
    const digits = Math.max(2, String(lines).length);
    const gutterWidth = Math.ceil(digits * this.charWidth + 24);
    const height = lines * LINE_HEIGHT + PAD_Y * 2;
    // Room for a few more columns than the widest line, so typing at its end does not scroll the text area.
    const width = Math.ceil((this.maxColumns + 8) * this.charWidth + PAD_X * 2);
    this.root.style.setProperty('--fx-gutter', `${gutterWidth}px`);
    this.sizer.style.height = `${height}px`;
    this.sizer.style.width = `${gutterWidth + width}px`;
  }

  private onInput = () => {
    const before = this.doc.lineCount;
    const visibleEnd = this.visibleRange().last;
    const wasColored = this.doc.colored;
    this.doc.update(this.input.value, visibleEnd);
    if (wasColored !== this.doc.colored) this.root.classList.toggle('fx-plain', !this.doc.colored);
    // The edited lines may have grown past the widest one.
    const caretLine = this.lineOf(this.input.selectionStart);
    const { starts, text } = this.doc;
    for (let i = Math.max(0, caretLine - 1); i <= Math.min(starts.length - 1, caretLine + 1); i++) {
      const end = i + 1 < starts.length ? starts[i + 1] - 1 : text.length;
      this.maxColumns = Math.max(this.maxColumns, columnsOf(text, starts[i], end));
    }
    if (this.doc.lineCount !== before || this.sizer.style.width === '') this.layout();
    else this.layoutWidthIfNeeded();
    this.version++;
    this.draw();
    this.options.onChange(this.input.value);
  };

  private layoutWidthIfNeeded(): void {
    const needed = Math.ceil((this.maxColumns + 8) * this.charWidth + PAD_X * 2) + parseFloat(this.root.style.getPropertyValue('--fx-gutter') || '0');
    if (needed > parseFloat(this.sizer.style.width)) this.layout();
  }

  private onInputScroll = () => {
    if (this.input.scrollLeft === 0 && this.input.scrollTop === 0) return;
    // Wider than measured (wide characters): grow to the text's real width.
    this.maxColumns = Math.max(this.maxColumns, Math.ceil(this.input.scrollWidth / this.charWidth));
    this.input.scrollLeft = 0;
    this.input.scrollTop = 0;
    this.layout();
  };

  private onScroll = () => this.draw();

  private lineOf(offset: number): number {
    const starts = this.doc.starts;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  private visibleRange(): { first: number; last: number } {
    const top = this.scroller.scrollTop - PAD_Y;
    const height = this.scroller.clientHeight || 600;
    const first = Math.max(0, Math.floor(top / LINE_HEIGHT));
    const last = Math.min(this.doc.lineCount - 1, Math.ceil((top + height) / LINE_HEIGHT));
    return { first, last };
  }

  // Draws the lines around the visible ones; a scroll within the drawn margin draws nothing.
  private draw(force = false): void {
    if (this.disposed) return;
    const { first, last } = this.visibleRange();
    const screen = last - first + 1;
    const drawn = this.drawn;
    if (!force && drawn.version === this.version && first >= drawn.first && last <= drawn.last) return;
    const from = Math.max(0, first - screen);
    const to = Math.min(this.doc.lineCount - 1, last + screen);
    let html = '';
    let numbers = '';
    const colored = this.doc.colored;
    for (let i = from; i <= to; i++) {
      if (colored) html += `<div class="fx-line">${this.doc.lineHtml(i)}</div>`;
      numbers += `<div>${i + 1}</div>`;
    }
    this.layer.innerHTML = html;
    this.gutterLines.innerHTML = numbers;
    const y = `${PAD_Y + from * LINE_HEIGHT}px`;
    this.layer.style.top = y;
    this.gutterLines.style.top = y;
    this.drawn = { first: from, last: to, version: this.version };
    this.scheduleIdle();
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
