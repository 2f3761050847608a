import { describe, expect, it } from 'vitest';
import { ACTION_LIMIT, PROMPT_LIMIT, addEntry, detectKind, digestPane, isNoise, promptOf } from './digest';
import { localDate, plainText, sessionStamp } from './text';

describe('session stamp', () => {
  it('pads month, day, hour and minute', () => {
    const t = new Date(2024, 0, 5, 7, 3);
    expect(sessionStamp(t)).toBe('2024-01-05-0703');
    expect(localDate(t)).toBe('2024-01-05');
  });
});

describe('plain text', () => {
  it.each([
    ['colours', '\x1b[1;32mok\x1b[0m done', 'ok done'],
    ['private modes', '\x1b[?25lhidden\x1b[?25h', 'hidden'],
    ['intermediates', 'a\x1b[2 qb', 'ab'],
    ['titles ended by BEL', '\x1b]0;title\x07text', 'text'],
    ['titles ended by ST', '\x1b]2;title\x1b\\text\x07more', 'text\x07more'],
    ['plain text', 'nothing to strip', 'nothing to strip'],
  ])('%s', (_name, input, output) => {
    expect(plainText(input)).toBe(output);
  });
});

describe('kind detection', () => {
  it.each([
    ['shell', 'Welcome to Claude!\n> hi', 'claude'],
    ['shell', 'see claude.ai for help', 'claude'],
    ['custom', 'OpenAI Codex v0.3', 'codex'],
    ['shell', 'Gemini CLI ready', 'gemini'],
    ['shell', 'Antigravity agent', 'agy'],
    ['custom', 'opencode ready', 'custom'],
    ['shell', 'claudette is not claude-ish? yes it is', 'claude'],
    ['shell', 'codexes', 'shell'],
    // a kind the user chose is kept whatever the output says
    ['codex', 'welcome to claude', 'codex'],
  ])('%s pane printing %j is %s', (kind, text, detected) => {
    expect(detectKind(kind, text)).toBe(detected);
  });
});

describe('noise lines', () => {
  it.each([
    '',
    '   ',
    'x',
    '╭──────────────╮',
    '> ',
    '  ─── • ───  ',
    '[ ] ( ) { } < >',
    'Reply from 8.8.8.8: bytes=32 time=14ms TTL=117',
    'Pinging example.com [93.184.216.34] with 32 bytes of data:',
    'Request timed out.',
    '    Packets: Sent = 4, Received = 4, Lost = 0 (0% loss),',
    'Approximate round trip times in milli-seconds:',
    '    Minimum = 13ms, Maximum = 15ms, Average = 14ms',
    'Ping statistics for 8.8.8.8:',
    '… +12 lines (ctrl+r to expand)',
    'ctrl+r to view transcript',
    '✻ Working… (esc to interrupt)',
    'ctrl + t to show todos',
    'Working (3s)',
    'Thinking…',
    '12s · press esc to interrupt',
    'Use /skills to list skills',
    'Hit `/feedback` to report',
    'Tip: press tab',
    'Use /model to change the model',
    'Press up to edit queued messages',
    'model: gpt-5',
    'directory: ~/src/app',
    'provider: openai',
    'Conversation interrupted - tell the model what to do differently',
    'Something went wrong',
    'Microsoft Windows [Version 10.0.19045.3803]',
    '(c) Microsoft Corporation. All rights reserved.',
    'Copyright (C) Microsoft Corporation.',
  ])('%j is noise', (line) => {
    expect(isNoise(line)).toBe(true);
  });

  it.each(['fix the login bug', 'ok', 'Edited src/app.ts (+3 -1)', 'the model: is fine'])('%j is not noise', (line) => {
    expect(isNoise(line)).toBe(false);
  });
});

describe('prompt lines', () => {
  it.each([
    ['> fix the login bug', 'fix the login bug'],
    ['› add a test  ', 'add a test'],
    ['>   > * nested signs', 'nested signs'],
    ['C:\\Users\\dev\\app>npm test', 'npm test'],
    ['PS C:\\work> git status', 'git status'],
    ['D:/code> make', 'make'],
    ['~/src/app$ npm run build', 'npm run build'],
    ['/root/app# apt update', 'apt update'],
  ])('%j asks %j', (line, prompt) => {
    expect(promptOf(line)).toBe(prompt);
  });

  it.each(['> claude', '> CLEAR', 'C:\\app>cls', '~/app$ exit', '> Codex'])('%j is a prompt line that asks nothing', (line) => {
    expect(promptOf(line)).toBeNull();
  });

  it.each(['fix the bug', '$ npm test', 'a > b', 'C:\\app>', '~/app$ x'])('%j is no prompt line', (line) => {
    expect(promptOf(line)).toBeUndefined();
  });
});

describe('pane digest', () => {
  it('files prompts and actions of a Claude pane', () => {
    const plain = [
      '╭───────────────────────────╮',
      '│ ✻ Welcome to Claude Code! │',
      '╰───────────────────────────╯',
      '> fix the login bug',
      '● I will look at the login handler.',
      '• Read src/login.ts',
      'Edited src/login.ts',
      '  Running npm test',
      '· Added a regression test',
      'Readme mentions nothing',
      'editing is lowercase',
      'Ranked results',
      '> claude',
      '✻ Working… (esc to interrupt)',
    ].join('\r\n');
    expect(digestPane('shell', plain)).toEqual({
      kind: 'claude',
      prompts: ['fix the login bug'],
      actions: ['Read src/login.ts', 'Edited src/login.ts', 'Running npm test', 'Added a regression test'],
    });
  });

  it('takes a prompt from a Windows drive prompt', () => {
    expect(digestPane('shell', 'C:\\Users\\dev\\app>npm test\nall passed')?.prompts).toEqual(['npm test']);
  });

  it('finds nothing in a ping transcript and leaves a short one out', () => {
    const ping = [
      'Pinging example.com [93.184.216.34] with 32 bytes of data:',
      'Reply from 93.184.216.34: bytes=32 time=14ms TTL=56',
      'Reply from 93.184.216.34: bytes=32 time=15ms TTL=56',
      '',
      'Ping statistics for 93.184.216.34:',
      '    Packets: Sent = 2, Received = 2, Lost = 0 (0% loss),',
    ].join('\n');
    expect(digestPane('shell', ping)).toEqual({ kind: 'shell', prompts: [], actions: [] });
    expect(digestPane('shell', 'short output\n')).toBeNull();
  });

  it('never files a prompt line as an action', () => {
    expect(digestPane('claude', '> Edited the readme for me\n')).toEqual({ kind: 'claude', prompts: ['Edited the readme for me'], actions: [] });
  });

  it('cuts a long action to 157 characters and an ellipsis', () => {
    const line = `Edited ${'x'.repeat(193)}`;
    const [action] = digestPane('claude', line)!.actions;
    expect(action).toBe(`${line.slice(0, 157)}…`);
    expect(action.length).toBe(158);
  });
});

describe('lists', () => {
  it('skips repeats ignoring case and drops the oldest beyond the limit', () => {
    const list: string[] = [];
    for (const text of ['one', 'ONE', 'two', 'three']) addEntry(list, text, 2);
    expect(list).toEqual(['two', 'three']);
  });

  it('keeps the last 14 prompts and 18 actions of a pane', () => {
    const lines: string[] = [];
    for (let i = 1; i <= 20; i++) lines.push(`> ask ${i}`, `Ran step ${i}`);
    const digest = digestPane('claude', lines.join('\n'))!;
    expect(digest.prompts).toHaveLength(PROMPT_LIMIT);
    expect(digest.prompts[0]).toBe('ask 7');
    expect(digest.actions).toHaveLength(ACTION_LIMIT);
    expect(digest.actions[0]).toBe('Ran step 3');
    expect(digest.actions.at(-1)).toBe('Ran step 20');
  });
});
