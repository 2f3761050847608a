import { describe, expect, it } from 'vitest';
import { captureTexts, indexText, paneSections, projectMemoryText } from './notes';

const times = { saved: '3/14/2025, 9:26:53 AM', date: '2025-03-14' };

const claudePane = {
  title: 'Claude Code',
  kind: 'claude',
  buffer: '\x1b[1mSTAND-IN CLAUDE READY\x1b[0m\r\n> fix the login bug   \r\n\r\n\r\n\r\nclaude got: fix the login bug\r\n• Edited src/login.ts\r\n> ',
};
const shellPane = {
  title: 'Shell',
  kind: 'shell',
  buffer: '$ export OPENAI_API_KEY=sk-proj-Ab3dEf9hIjKlMnOpQrStUvWx\r\n~/app$ npm test\r\nRan 12 tests\r\n',
};
const quietPane = { title: 'Gemini CLI', kind: 'gemini', buffer: '\x1b[32m$\x1b[0m ' };

describe('capture texts', () => {
  it('writes the session note, the index and the project memory', () => {
    const texts = captureTexts({ name: 'My App!', cwd: '/home/dev/Desktop/my-app', panes: [claudePane, shellPane, quietPane] }, '2025-03-14-0900', times);
    expect(texts?.note).toBe(
      [
        '# Session — My App!',
        '',
        '- Workspace: My App!',
        '- Folder: /home/dev/Desktop/my-app',
        '- Saved: 3/14/2025, 9:26:53 AM',
        '- Agents: Claude Code, Shell',
        '',
        '## What we did',
        '',
        '### Claude Code · Claude Code',
        '',
        '**Asks**',
        '- fix the login bug',
        '',
        '**Did**',
        '- Edited src/login.ts',
        '',
        '### Shell · Shell',
        '',
        '**Asks**',
        '- npm test',
        '',
        '**Did**',
        '- Ran 12 tests',
        '',
        '## Full transcript',
        '',
        '<details>',
        '<summary>Claude Code · Claude Code</summary>',
        '',
        '```text',
        'STAND-IN CLAUDE READY',
        '> fix the login bug',
        '',
        'claude got: fix the login bug',
        '• Edited src/login.ts',
        '>',
        '```',
        '',
        '</details>',
        '',
        '<details>',
        '<summary>Shell · Shell</summary>',
        '',
        '```text',
        '$ export OPENAI_API_KEY=[redacted openai key]',
        '~/app$ npm test',
        'Ran 12 tests',
        '```',
        '',
        '</details>',
        '',
        '',
      ].join('\n'),
    );
    expect(texts?.index).toBe(
      '# My App! — memory index\n\nUpdated: 3/14/2025, 9:26:53 AM\n\n- [[2025-03-14-0900-session]] — session 2025-03-14\n',
    );
    expect(texts?.project).toBe(
      [
        '# Project memory',
        '',
        '<!-- Maintained by Korvel. A running digest of what agents did here. -->',
        '',
        'Updated: 3/14/2025, 9:26:53 AM',
        '',
        '## What we were working on',
        '',
        '### Recent asks',
        '- fix the login bug',
        '- npm test',
        '',
        '### Recent changes',
        '- Edited src/login.ts',
        '- Ran 12 tests',
        '',
        'Agents active: Claude Code, Shell.',
        '',
        'Full transcripts: `~/.korvel/memory/`.',
        '',
      ].join('\n'),
    );
  });

  it('writes nothing for a workspace whose panes say nothing', () => {
    expect(captureTexts({ name: 'w', cwd: '', panes: [quietPane] }, 's', times)).toBeNull();
    expect(captureTexts({ name: 'w', cwd: '', panes: [] }, 's', times)).toBeNull();
  });

  it('notes a pane with output but no asks, and leaves out the folder line without a folder', () => {
    const texts = captureTexts({ name: 'w', cwd: '', panes: [{ title: 'T', kind: 'codex', buffer: 'compiling the world, please hold on' }] }, 's', times)!;
    expect(texts.note).toContain('- Workspace: w\n- Saved: ');
    expect(texts.note).toContain('### T · Codex CLI\n\n_Activity captured in the full transcript below._\n\n## Full transcript');
    expect(texts.project).not.toContain('### Recent');
    expect(texts.project).toContain('Agents active: Codex CLI.\n');
  });

  it('keeps the last 8 asks and 10 changes across panes, repeats once', () => {
    const asks = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `> ask ${from + i}`).join('\n');
    const sections = paneSections([
      { title: 'A', kind: 'claude', buffer: `${asks(1, 6)}\nWrote a.ts\nWrote b.ts` },
      { title: 'B', kind: 'custom', buffer: `${asks(5, 12)}\n${Array.from({ length: 12 }, (_, i) => `Built target ${i}`).join('\n')}\nWrote A.TS` },
    ]);
    const project = projectMemoryText(sections, times);
    expect(project).toContain(`### Recent asks\n${Array.from({ length: 8 }, (_, i) => `- ask ${i + 5}`).join('\n')}\n\n`);
    expect(project).toContain(`### Recent changes\n${Array.from({ length: 10 }, (_, i) => `- Built target ${i + 2}`).join('\n')}\n\n`);
    expect(project).toContain('Agents active: Claude Code, Custom agent.');
  });

  it('says so when there is nothing yet', () => {
    expect(projectMemoryText([], times)).toBe(
      '# Project memory\n\n<!-- Maintained by Korvel. A running digest of what agents did here. -->\n\nUpdated: 3/14/2025, 9:26:53 AM\n\n_No agent activity captured yet._\n',
    );
    expect(indexText('w', 's', times)).toMatch(/^# w — memory index\n/);
  });
});
