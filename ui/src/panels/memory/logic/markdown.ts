// The small Markdown the memory page renders. Notes are written by agents and by whatever the panes
// printed, so every character is HTML-escaped before any rule adds markup, and a link only ever leaves the
// page for http, https or mailto.

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

const OUTBOUND = /^(?:https?:|mailto:)/i;

// Inline rules over escaped text. Markup already made is parked behind a placeholder so later rules (an
// underscore in a file name, an asterisk in a URL) cannot reach into its attributes.
export function renderInline(escaped: string): string {
  const parked: string[] = [];
  const park = (html: string) => `\u0000${parked.push(html) - 1}\u0000`;
  let out = escaped.replace(/`([^`]+)`/g, (_m, code: string) => park(`<code>${code}</code>`));
  out = out.replace(/\[\[([^\]|\u0000]+?)(?:\|([^\]\u0000]+?))?\]\]/g, (_m, target: string, label: string | undefined) =>
    park(`<a class="wiki-link" href="#" data-wiki="${target.trim()}">${(label ?? target).trim()}</a>`),
  );
  out = out.replace(/\[([^\]\u0000]+)\]\(([^)\s\u0000]+)\)/g, (_m, text: string, url: string) =>
    OUTBOUND.test(url) ? park(`<a href="${url}" target="_blank" rel="noopener noreferrer">${text}</a>`) : text,
  );
  out = out.replace(/\*\*([^*\u0000]+)\*\*/g, '<strong>$1</strong>');
  out = out.replace(/\*([^*\u0000]+)\*/g, '<em>$1</em>');
  // snake_case names stay as they are: an underscore only opens emphasis at a word's edge
  out = out.replace(/(^|[^A-Za-z0-9_])_([^_\u0000]+)_(?![A-Za-z0-9_])/g, '$1<em>$2</em>');
  return out.replace(/\u0000(\d+)\u0000/g, (_m, i: string) => parked[Number(i)]);
}

const RULE = /^\s*([-*_])(?:\s*\1){2,}\s*$/;
const HEADING = /^(#{1,6})[ \t]+(.*)$/;
const QUOTE = /^\s*>\s?(.*)$/;
const ORDERED = /^\s*\d+[.)][ \t]+(.*)$/;
const BULLET = /^\s*[-*+][ \t]+(.*)$/;
const SUMMARY = /^<summary>(.*)<\/summary>$/;

export function renderMarkdown(text: string): string {
  // NUL is the placeholder mark of the inline rules; a note cannot bring its own.
  const lines = text.replace(/\r\n/g, '\n').replace(/\u0000/g, '\ufffd').split('\n');
  const out: string[] = [];
  let fence: string | null = null;
  let code: string[] = [];
  let list: 'ul' | 'ol' | null = null;
  let details = 0;

  const closeList = () => {
    if (list) out.push(`</${list}>`);
    list = null;
  };
  const item = (kind: 'ul' | 'ol', body: string) => {
    if (list !== kind) {
      closeList();
      out.push(`<${kind}>`);
      list = kind;
    }
    out.push(`<li>${renderInline(escapeHtml(body))}</li>`);
  };
  const closeFence = () => {
    const lang = fence ? ` data-lang="${escapeHtml(fence)}"` : '';
    out.push(`<pre${lang}><code>${code.map(escapeHtml).join('\n')}</code></pre>`);
    fence = null;
    code = [];
  };

  for (const line of lines) {
    const trimmed = line.trim();
    if (fence !== null) {
      if (line.trimStart().startsWith('```')) closeFence();
      else code.push(line);
      continue;
    }
    if (line.trimStart().startsWith('```')) {
      closeList();
      fence = line.trimStart().slice(3).trim();
      continue;
    }
    if (!trimmed) {
      closeList();
      continue;
    }
    if (trimmed === '<details>') {
      closeList();
      out.push('<details>');
      details++;
      continue;
    }
    if (trimmed === '</details>') {
      closeList();
      if (details > 0) {
        out.push('</details>');
        details--;
      }
      continue;
    }
    const summary = SUMMARY.exec(trimmed);
    if (summary) {
      closeList();
      out.push(`<summary>${renderInline(escapeHtml(summary[1]))}</summary>`);
      continue;
    }
    if (RULE.test(line)) {
      closeList();
      out.push('<hr>');
      continue;
    }
    const heading = HEADING.exec(line.trimStart());
    if (heading) {
      closeList();
      const level = heading[1].length;
      out.push(`<h${level}>${renderInline(escapeHtml(heading[2].trim()))}</h${level}>`);
      continue;
    }
    const quote = QUOTE.exec(line);
    if (quote) {
      closeList();
      out.push(`<blockquote>${renderInline(escapeHtml(quote[1]))}</blockquote>`);
      continue;
    }
    const ordered = ORDERED.exec(line);
    if (ordered) {
      item('ol', ordered[1]);
      continue;
    }
    const bullet = BULLET.exec(line);
    if (bullet) {
      item('ul', bullet[1]);
      continue;
    }
    closeList();
    out.push(`<p>${renderInline(escapeHtml(line))}</p>`);
  }
  // An unclosed block runs to the end of the note.
  if (fence !== null) closeFence();
  closeList();
  while (details-- > 0) out.push('</details>');
  return out.join('\n');
}

export interface WikiTarget {
  title: string;
  file: string;
}

// The note a wiki link means: its title or its file name without ".md", ignoring case.
export function resolveWikiLink<T extends WikiTarget>(target: string, notes: readonly T[]): T | undefined {
  const wanted = target.trim().toLowerCase();
  if (!wanted) return undefined;
  return notes.find((note) => note.title.trim().toLowerCase() === wanted || note.file.replace(/\.md$/i, '').toLowerCase() === wanted);
}
