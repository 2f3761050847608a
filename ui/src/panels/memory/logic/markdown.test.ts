import { describe, expect, it } from 'vitest';
import { renderInline, renderMarkdown, resolveWikiLink } from './markdown';

describe('markdown blocks', () => {
  it.each([
    ['headings', '# One\n###### Six\n####### seven', '<h1>One</h1>\n<h6>Six</h6>\n<p>####### seven</p>'],
    ['a heading needs a blank', '#tag', '<p>#tag</p>'],
    ['rules', '---\n* * *\n___', '<hr>\n<hr>\n<hr>'],
    ['quotes', '> said', '<blockquote>said</blockquote>'],
    ['bullets', '- a\n* b\n+ c', '<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>'],
    ['numbered', '1. a\n2) b', '<ol>\n<li>a</li>\n<li>b</li>\n</ol>'],
    ['a list changes kind', '- a\n1. b', '<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>'],
    ['a blank line ends a list', '- a\n\n- b', '<ul>\n<li>a</li>\n</ul>\n<ul>\n<li>b</li>\n</ul>'],
    ['a paragraph ends a list', '- a\ntext', '<ul>\n<li>a</li>\n</ul>\n<p>text</p>'],
    ['CRLF', 'a\r\nb', '<p>a</p>\n<p>b</p>'],
    ['code keeps its lines', '```ts\n# not a heading\n  **x**\n```', '<pre data-lang="ts"><code># not a heading\n  **x**</code></pre>'],
    ['an unclosed fence runs to the end', 'before\n```\n- one\n[[x]]', '<p>before</p>\n<pre><code>- one\n[[x]]</code></pre>'],
    [
      'details',
      '<details>\n<summary>Pane · **Claude**</summary>\n\n```text\nhi\n```\n</details>',
      '<details>\n<summary>Pane · <strong>Claude</strong></summary>\n<pre data-lang="text"><code>hi</code></pre>\n</details>',
    ],
    ['an unopened details closes nothing; an open one is closed', '</details>\n<details>\nx', '<details>\n<p>x</p>\n</details>'],
  ])('%s', (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });
});

describe('markdown inline', () => {
  it.each([
    ['code first', '`**not bold**` and **bold**', '<code>**not bold**</code> and <strong>bold</strong>'],
    ['emphasis', '*a* and _b_', '<em>a</em> and <em>b</em>'],
    ['snake_case stays', 'call my_long_name now', 'call my_long_name now'],
    ['wiki link', 'see [[Session 2024]]', 'see <a class="wiki-link" href="#" data-wiki="Session 2024">Session 2024</a>'],
    ['wiki link with a label', '[[plan-b|the plan]]', '<a class="wiki-link" href="#" data-wiki="plan-b">the plan</a>'],
    ['wiki target with underscores', '[[my_note_file]]', '<a class="wiki-link" href="#" data-wiki="my_note_file">my_note_file</a>'],
    ['https link', '[docs](https://example.com/a_b_c)', '<a href="https://example.com/a_b_c" target="_blank" rel="noopener noreferrer">docs</a>'],
    ['mailto link', '[me](MAILTO:a@b.c)', '<a href="MAILTO:a@b.c" target="_blank" rel="noopener noreferrer">me</a>'],
    ['relative link is text', '[docs](notes.md)', 'docs'],
  ])('%s', (_name, text, html) => {
    expect(renderInline(text)).toBe(html);
  });
});

describe('hostile notes', () => {
  it.each([
    ['script', '<script>alert(1)</script>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
    ['img onerror', '<img src=x onerror=alert(1)>', '<p>&lt;img src=x onerror=alert(1)&gt;</p>'],
    ['javascript link', '[click](javascript:alert(1))', '<p>click)</p>'],
    ['data link', '[x](data:text/html,hi)', '<p>x</p>'],
    ['quote breaking the href', '[x](https://a.b/"onmouseover="alert(1))', '<p><a href="https://a.b/&quot;onmouseover=&quot;alert(1" target="_blank" rel="noopener noreferrer">x</a>)</p>'],
    ['quote breaking a wiki target', '[[a" onclick="alert(1)]]', '<p><a class="wiki-link" href="#" data-wiki="a&quot; onclick=&quot;alert(1)">a&quot; onclick=&quot;alert(1)</a></p>'],
    ['info string', '```"><script>\nx', '<pre data-lang="&quot;&gt;&lt;script&gt;"><code>x</code></pre>'],
    ['placeholder mark in the text', 'a\u00000\u0000b **c**', '<p>a\ufffd0\ufffdb <strong>c</strong></p>'],
  ])('%s', (_name, text, html) => {
    expect(renderMarkdown(text)).toBe(html);
  });

  it('a summary line made of real summary tags becomes one, its content escaped', () => {
    expect(renderMarkdown('<summary><img src=x onerror=alert(1)></summary>')).toBe('<summary>&lt;img src=x onerror=alert(1)&gt;</summary>');
  });
});

describe('wiki links', () => {
  const notes = [
    { workspace: 'a', file: 'Session 2024.md', title: 'Something else' },
    { workspace: 'b', file: 'plan.md', title: 'Release Plan' },
  ];
  it.each([
    ['session 2024', 'Session 2024.md'],
    ['release plan', 'plan.md'],
    ['PLAN', 'plan.md'],
    ['nothing', undefined],
    ['', undefined],
  ])('%j opens %j', (target, file) => {
    expect(resolveWikiLink(target, notes)?.file).toBe(file);
  });
});
