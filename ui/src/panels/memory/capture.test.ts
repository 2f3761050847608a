import { describe, expect, it } from 'vitest';
import type { WorkspaceRecord } from '../../state/types';
import { SessionCapture, scanHere, type CaptureWriter } from './capture';

function pane(id: string, kind: string, savedBuffer?: string) {
  return { id, title: `pane ${id}`, kind, cwd: '/p', createdAt: 0, exited: false, exitCode: null, savedBuffer };
}

function workspace(id: string, name: string, cwd: string, terminals: ReturnType<typeof pane>[]): WorkspaceRecord {
  return { id, name, cwd, layout: 'tabs', activeTerminalId: null, terminals, tasks: [] };
}

function recorder(fail: string[] = []) {
  const calls: string[] = [];
  const call = (name: string, ...args: string[]) => {
    calls.push(`${name} ${args.join(' ')}`);
    return fail.includes(name) ? Promise.reject(new Error('Could not save note: disk full')) : Promise.resolve(null);
  };
  const writer: CaptureWriter = {
    saveNote: (slug, file) => call('save', slug, file),
    writeIndex: (slug) => call('index', slug),
    syncProject: (root) => call('project', root),
  };
  return { calls, writer };
}

const started = new Date(2025, 2, 14, 9, 5);

describe('session capture', () => {
  const live: Record<string, string> = { a: '> fix the login bug\r\nEdited src/login.ts\r\n' };
  const workspaces = [
    workspace('w1', 'My App!', '/home/dev/my-app', [pane('a', 'claude', 'stale screen'), pane('b', 'shell', '$ ls\r\nREADME.md package.json src tests\r\n'), pane('c', 'shell')]),
    workspace('w2', 'quiet', '', [pane('d', 'shell', '$ ')]),
    workspace('w3', 'no folder', '', [pane('e', 'codex', '> add a test')]),
  ];

  it('writes note, index and project memory per workspace, in order, and skips a note already written', async () => {
    const { calls, writer } = recorder();
    const capture = new SessionCapture({ workspaces: () => workspaces, liveBuffer: (id) => live[id] }, writer, scanHere, started);
    const now = new Date(2025, 2, 14, 9, 30, 12);
    await capture.captureAll(now);
    expect(calls).toEqual([
      'save My-App 2025-03-14-0905-session.md',
      'index My-App',
      'project /home/dev/my-app',
      // a workspace without a folder has no project memory; one whose panes say nothing has no note
      'save no-folder 2025-03-14-0905-session.md',
      'index no-folder',
    ]);
    await capture.captureAll(now);
    expect(calls).toHaveLength(5);
    // a second later the note's time differs, so it is written again
    await capture.captureAll(new Date(now.getTime() + 1000));
    expect(calls).toHaveLength(10);
  });

  it('prefers the live screen and falls back to the stored one', async () => {
    const notes: string[] = [];
    const writer: CaptureWriter = {
      saveNote: (_slug, _file, contents) => (notes.push(contents), Promise.resolve(null)),
      writeIndex: () => Promise.resolve(null),
      syncProject: () => Promise.resolve(null),
    };
    const capture = new SessionCapture({ workspaces: () => [workspaces[0]], liveBuffer: (id) => live[id] }, writer, scanHere, started);
    await capture.captureAll();
    expect(notes[0]).toContain('- fix the login bug');
    expect(notes[0]).not.toContain('stale screen');
    expect(notes[0]).toContain('README.md package.json');
  });

  it('goes on after a failed call and after a pane whose screen cannot be read', async () => {
    const { calls, writer } = recorder(['save']);
    const capture = new SessionCapture(
      {
        workspaces: () => workspaces,
        liveBuffer: (id) => {
          if (id === 'a') throw new Error('disposed');
          return undefined;
        },
      },
      writer,
      scanHere,
      started,
    );
    await capture.captureAllNow();
    expect(calls.filter((c) => c.startsWith('index'))).toEqual(['index My-App', 'index no-folder']);
  });

  it('reads a closing workspace before its panes go', async () => {
    const { calls, writer } = recorder();
    const screens: Record<string, string | undefined> = { a: '> ship it now please\r\n' };
    const capture = new SessionCapture({ workspaces: () => [], liveBuffer: (id) => screens[id] }, writer, scanHere, started);
    const done = capture.captureWorkspaceNow(workspace('w9', 'closing', '', [pane('a', 'claude')]));
    delete screens.a;
    await done;
    expect(calls).toEqual(['save closing 2025-03-14-0905-session.md', 'index closing']);
  });
});
