// The editor's coloured text, kept up to date as it is typed into. The colours are exactly those of a scan of
// the whole text (highlight.ts), but only the lines an edit can change are scanned again:
// - each line keeps its tokens, where the scan entered it, how far its scan looked ahead, and which closers
//   its failed searches looked for;
// - an edit scans again from the first line that looked at the edited text (or whose failed search the edit
//   may now satisfy), and stops at the first later line that the scan enters exactly as before;
// - lines past what is on screen can be left for later (`frontier`): they are scanned on demand or in idle
//   time.
import type { Language } from './languages';
import { COLOUR_LIMIT, escapeHtml, markdownLine } from './highlight';
import { KINDS, grammarOf, nextToken, type Grammar, type Seeks } from './rules';

interface Line {
  // Flat [start, end, kind] triples relative to the line start, coloured tokens only.
  tokens: number[];
  // Where the scan entered the line, relative to its start (past its end when a token covers it all).
  entry: number;
  // The kind of the token from an earlier line that covers this line's start, 0 for none.
  cover: number;
  // The scan of this line looked at text up to here (exclusive), relative to its start.
  reach: number;
  seeks: string[] | null;
}

const STALE: Line = { tokens: [], entry: -1, cover: 0, reach: 0, seeks: null };

interface Convergence {
  // New text from here on equals the old text shifted by `lineDelta` lines.
  unchangedFrom: number;
  lineDelta: number;
  // Old lines below this index were correct for the old text, and where the old scan would have gone on.
  oldFrontier: number;
  resumePos: number;
  resumeKind: number;
}

function colourable(text: string, language: Language): boolean {
  return text.length <= COLOUR_LIMIT && (language === 'markdown' || grammarOf(language) !== null);
}

export interface Change {
  start: number;
  removed: number;
  inserted: number;
}

// The smallest replacement that turns `before` into `after`.
export function diff(before: string, after: string): Change {
  const max = Math.min(before.length, after.length);
  let start = 0;
  while (start < max && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let suffix = 0;
  while (
    suffix < max - start &&
    before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)
  )
    suffix++;
  return { start, removed: before.length - start - suffix, inserted: after.length - start - suffix };
}

export class HighlightDocument {
  text = '';
  // Start offset of every line.
  starts: number[] = [0];
  private lines: Line[] = [STALE];
  // Lines below this are correct for the current text.
  private frontier = 0;
  // Where the scan goes on at the frontier, and the kind of the token that covers the frontier line's start.
  private resumePos = 0;
  private resumeKind = 0;
  private convergence: Convergence | null = null;
  private grammar: Grammar | null = null;
  private markdown = false;
  colored = false;

  constructor(
    text: string,
    readonly language: Language,
  ) {
    this.reset(text);
  }

  get lineCount(): number {
    return this.starts.length;
  }

  get complete(): boolean {
    return this.frontier >= this.starts.length;
  }

  lineText(index: number): string {
    const start = this.starts[index];
    return this.text.slice(start, this.lineEnd(index));
  }

  // Coloured tokens of a line as flat [start, end, kind] triples; scans up to it first if needed.
  lineTokens(index: number): readonly number[] {
    this.ensure(index);
    return this.lines[index].tokens;
  }

  lineHtml(index: number): string {
    const text = this.lineText(index);
    const tokens = this.lineTokens(index);
    let out = '';
    let pos = 0;
    for (let i = 0; i < tokens.length; i += 3) {
      if (tokens[i] > pos) out += escapeHtml(text.slice(pos, tokens[i]));
      out += `<span class="tok tok-${KINDS[tokens[i + 2]]}">${escapeHtml(text.slice(tokens[i], tokens[i + 1]))}</span>`;
      pos = tokens[i + 1];
    }
    return pos < text.length ? out + escapeHtml(text.slice(pos)) : out;
  }

  reset(text: string): void {
    this.text = text;
    this.starts = [0];
    for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) this.starts.push(i + 1);
    this.lines = new Array(this.starts.length).fill(STALE);
    this.colored = colourable(text, this.language);
    this.grammar = this.colored ? grammarOf(this.language) : null;
    this.markdown = this.colored && this.language === 'markdown';
    this.frontier = this.colored ? 0 : this.starts.length;
    this.resumePos = 0;
    this.resumeKind = 0;
    this.convergence = null;
  }

  // Takes the new text; answers the first and last line (new numbering) whose colours or text changed, up to
  // `visibleEnd`, which is scanned at once. Lines after it may be left for `ensure` or `work`.
  // Takes the new text. Lines up to `visibleEnd` (new numbering) are scanned at once; later ones may be left
  // for `ensure` or `work`.
  update(next: string, visibleEnd = 0): void {
    const before = this.text;
    if (next === before) return;
    if (colourable(next, this.language) !== this.colored) return this.reset(next);
    const change = diff(before, next);
    const a = change.start;
    const oldEnd = a + change.removed;
    const newEnd = a + change.inserted;
    const delta = change.inserted - change.removed;
    const firstLine = this.lineAt(a);
    const lastOldLine = this.lineAt(oldEnd);

    // The first line whose scan looked at the edited text, or whose failed search the edit may now satisfy.
    let from = -1;
    if (this.colored) {
      const limit = Math.min(firstLine, this.frontier);
      const around = (s: string, to: number) => s.slice(Math.max(0, a - 3), to + 3);
      const oldAround = around(before, oldEnd);
      const newAround = around(next, newEnd);
      for (let line = 0; line < limit; line++) {
        const data = this.lines[line];
        if (this.starts[line] + data.reach >= a || (data.seeks && data.seeks.some((s) => oldAround.includes(s) || newAround.includes(s)))) {
          from = line;
          break;
        }
      }
      if (from < 0 && firstLine < this.frontier) from = firstLine;
    }
    const resume = from >= 0 ? { pos: this.starts[from] + this.lines[from].entry, kind: this.coveringKind(from) } : null;
    const oldResume = { pos: this.resumePos + delta, kind: this.resumeKind };

    // Line starts: kept up to the edited line, found again inside the edit, shifted after it.
    const region: number[] = [];
    for (let i = next.indexOf('\n', this.starts[firstLine]); i >= 0 && i < newEnd; i = next.indexOf('\n', i + 1)) region.push(i + 1);
    const tail = this.starts.slice(lastOldLine + 1).map((start) => start + delta);
    const insertedLines = region.length + 1;
    const removedLines = lastOldLine - firstLine + 1;
    const lineDelta = insertedLines - removedLines;
    this.starts.splice(firstLine + 1, this.starts.length - firstLine - 1, ...region, ...tail);
    this.lines.splice(firstLine, removedLines, ...new Array<Line>(insertedLines).fill(STALE));
    this.text = next;
    if (!this.colored) {
      this.frontier = this.starts.length;
      return;
    }
    if (!resume) {
      // Everything the edit touched lies past what is scanned, and nothing scanned looked at it.
      this.convergence = null;
      return;
    }
    const oldFrontier = this.frontier;
    this.frontier = from;
    this.resumePos = resume.pos;
    this.resumeKind = resume.kind;
    this.convergence = { unchangedFrom: newEnd, lineDelta, oldFrontier, resumePos: oldResume.pos, resumeKind: oldResume.kind };
    this.scan(Math.max(visibleEnd, firstLine + insertedLines));
  }

  // Scans up to and including `line`.
  ensure(line: number): void {
    // A scan that meets the old colours stops at the old frontier, which may still be short of `line`.
    while (line >= this.frontier && this.frontier < this.starts.length) this.scan(line);
  }

  // Scans on for about `budgetMs`; answers whether more is left.
  work(budgetMs: number): boolean {
    const end = performance.now() + budgetMs;
    while (!this.complete && performance.now() < end) this.scan(this.frontier + 200);
    return !this.complete;
  }

  private lineAt(offset: number): number {
    let lo = 0;
    let hi = this.starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  private lineEnd(index: number): number {
    return index + 1 < this.starts.length ? this.starts[index + 1] - 1 : this.text.length;
  }

  private coveringKind(line: number): number {
    return this.lines[line].cover;
  }

  private scan(until: number): void {
    if (this.frontier >= this.starts.length) return;
    if (this.markdown) return this.scanMarkdown(until);
    const grammar = this.grammar!;
    const text = this.text;
    const starts = this.starts;
    const count = starts.length;
    const conv = this.convergence;
    let line = this.frontier;
    let pos = this.resumePos;
    let carryEnd = pos;
    let carryKind = this.resumeKind;
    let current = this.openLine(line, pos, carryEnd, carryKind);
    let maxEnd = pos;
    const seeks: Seeks = new Set();
    for (;;) {
      const nextStart = line + 1 < count ? starts[line + 1] : Infinity;
      if (pos >= nextStart || pos >= text.length) {
        // The line is done.
        const lineStart = starts[line];
        let reach = Math.max(maxEnd + 1, line + 2 < count ? starts[line + 2] : text.length + 1);
        if (grammar.lookaheadCrossesLines && nextStart !== Infinity) {
          let k = nextStart;
          while (k < text.length && /\s/.test(text[k])) k++;
          reach = Math.max(reach, k + 1);
        }
        current.reach = reach - lineStart;
        current.seeks = seeks.size ? [...seeks] : null;
        seeks.clear();
        this.lines[line] = current;
        line++;
        if (line >= count) {
          this.frontier = count;
          this.convergence = null;
          return;
        }
        const entry = pos - starts[line];
        if (conv && starts[line] > conv.unchangedFrom) {
          const old = line - conv.lineDelta;
          const cover = carryEnd > starts[line] ? carryKind : 0;
          if (old < conv.oldFrontier && this.lines[line].entry === entry && this.lines[line].cover === cover) {
            // From here on the scan would repeat what the old text gave.
            this.frontier = conv.oldFrontier + conv.lineDelta;
            this.resumePos = conv.resumePos;
            this.resumeKind = conv.resumeKind;
            this.convergence = null;
            return;
          }
        }
        if (line > until) {
          this.frontier = line;
          this.resumePos = pos;
          this.resumeKind = carryEnd > starts[line] ? carryKind : 0;
          return;
        }
        current = this.openLine(line, pos, carryEnd, carryKind);
        maxEnd = pos;
        continue;
      }
      const token = nextToken(grammar, text, pos, seeks);
      if (token.kind !== 0) {
        const lineStart = starts[line];
        const stop = Math.min(token.end, nextStart - 1);
        if (stop > pos) current.tokens.push(pos - lineStart, stop - lineStart, token.kind);
        if (token.end > nextStart) {
          carryEnd = token.end;
          carryKind = token.kind;
        }
      }
      if (token.end > maxEnd) maxEnd = token.end;
      pos = token.end;
    }
  }

  // A new record for `line`, with the piece of a token from an earlier line that covers its start.
  private openLine(line: number, pos: number, carryEnd: number, carryKind: number): Line {
    const start = this.starts[line];
    const covered = carryKind !== 0 && carryEnd > start && pos > start;
    const data: Line = { tokens: [], entry: pos - start, cover: covered ? carryKind : 0, reach: 0, seeks: null };
    const end = Math.min(carryEnd, this.lineEnd(line));
    if (covered && end > start) data.tokens.push(0, end - start, carryKind);
    return data;
  }

  private scanMarkdown(until: number): void {
    const count = this.starts.length;
    const conv = this.convergence;
    for (let line = this.frontier; line < count; line++) {
      if (conv && this.starts[line] > conv.unchangedFrom && line - conv.lineDelta < conv.oldFrontier && this.lines[line].entry === 0) {
        this.frontier = conv.oldFrontier + conv.lineDelta;
        this.convergence = null;
        return;
      }
      if (line > until) {
        this.frontier = line;
        return;
      }
      this.lines[line] = { tokens: markdownLine(this.lineText(line)), entry: 0, cover: 0, reach: this.lineEnd(line) + 1 - this.starts[line], seeks: null };
    }
    this.frontier = count;
    this.convergence = null;
  }
}
