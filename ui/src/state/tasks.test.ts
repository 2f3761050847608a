// Running tasks and applying skills through the store, on real records and a memory storage.
import { beforeEach, describe, expect, it } from 'vitest';
import { buildOpenRequest, emptyCounts } from '../launcher/logic';
import { Store } from './store';
import { MemoryStorage, useFakeCore } from './testing';

beforeEach(() => {
  useFakeCore();
});

function setup(counts: Partial<ReturnType<typeof emptyCounts>>) {
  const store = new Store(new MemoryStorage());
  store.start(null);
  const workspace = store.openWorkspace(
    buildOpenRequest({ counts: { ...emptyCounts(), ...counts }, customCommand: '', layout: 'tabs', skipPermissions: false, codexYolo: false }, '/p', 'p'),
  );
  const chimes: number[] = [];
  store.onChime = () => chimes.push(1);
  const ws = () => store.app.workspaces.find((w) => w.id === workspace.id)!;
  return { store, id: workspace.id, ws, chimes };
}

describe('running a task', () => {
  it('types the cleaned prompt into the active pane, and a re-run keeps the id and creation time', async () => {
    const { store, id, ws } = setup({ claude: 1 });
    const pane = ws().terminals[0];
    expect(store.runTask({ workspaceId: id, prompt: '  please ask claude to fix it ', agentKind: 'codex', target: 'active' })).toBe(true);
    const [task] = ws().tasks;
    expect(task).toMatchObject({ prompt: 'fix it', agentKind: 'claude', status: 'running', terminalId: pane.id });
    expect(task.id).toMatch(/^task-/);
    const typed = ws().terminals[0];
    expect(typed).toMatchObject({ queuedInput: 'fix it', queuedInputTaskId: task.id, exited: false, exitCode: null });
    expect(typed.queuedInputId).toMatch(/^input-/);

    store.runTask({ workspaceId: id, prompt: 'second', agentKind: 'codex', target: 'active' });
    store.onTaskStatus(pane.id, 'done', task.id);
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(store.runTask({ workspaceId: id, prompt: 'ask claude to fix it', agentKind: 'codex', target: 'active', taskId: task.id })).toBe(true);
    const tasks = ws().tasks;
    expect(tasks).toHaveLength(2);
    expect(tasks[1]).toMatchObject({ id: task.id, createdAt: task.createdAt, status: 'running' });
    expect(tasks[1].updatedAt).toBeGreaterThan(task.updatedAt);
    expect(ws().terminals[0].queuedInputId).not.toBe(typed.queuedInputId);
  });

  it('opens a new pane: a shell runs the prompt, an agent gets it as its first input', () => {
    const { store, id, ws } = setup({ shell: 1 });
    store.runTask({ workspaceId: id, prompt: 'echo hi && ls -la a-very-long-folder-name', agentKind: 'shell', target: 'new' });
    const shell = ws().terminals[1];
    expect(shell).toMatchObject({ kind: 'shell', title: 'Task: echo hi && ls -la a-very-long-f...', startupCommand: 'echo hi && ls -la a-very-long-folder-name', cwd: '/p' });
    expect(shell.startupInput).toBeUndefined();
    expect(ws().activeTerminalId).toBe(shell.id);

    store.runTask({ workspaceId: id, prompt: 'ask codex to add tests', agentKind: 'codex', target: 'new' });
    const codex = ws().terminals[2];
    expect(codex).toMatchObject({
      kind: 'codex',
      title: 'Task: add tests',
      startupCommand: 'codex',
      startupInput: 'add tests',
      startupInputTaskId: ws().tasks[0].id,
      startupInputDelayMs: 6_500,
    });
    expect(ws().tasks.map((t) => t.terminalId)).toEqual([codex.id, shell.id]);
  });

  it('refuses a blank prompt, a full grid and a missing active pane', () => {
    const { store, id, ws } = setup({ shell: 12 });
    expect(store.runTask({ workspaceId: id, prompt: '  \n ', agentKind: 'shell', target: 'active' })).toBe(false);
    expect(store.runTask({ workspaceId: id, prompt: 'ls', agentKind: 'shell', target: 'new' })).toBe(false);
    expect(store.runTask({ workspaceId: 'ws-gone', prompt: 'ls', agentKind: 'shell', target: 'active' })).toBe(false);
    store.setApp((app) => ({ ...app, workspaces: app.workspaces.map((w) => ({ ...w, activeTerminalId: null })) }));
    expect(store.runTask({ workspaceId: id, prompt: 'ls', agentKind: 'shell', target: 'active' })).toBe(false);
    expect(ws().tasks).toHaveLength(0);
  });
});

describe('task status', () => {
  it('settles from reports, exits and closing the pane, chiming only for running tasks', () => {
    const { store, id, ws, chimes } = setup({ shell: 3 });
    const [a, b, c] = ws().terminals.map((t) => t.id);
    for (const pane of [a, b, c]) {
      store.setActivePane(id, pane);
      store.runTask({ workspaceId: id, prompt: `job ${pane}`, agentKind: 'shell', target: 'active' });
    }
    const taskOn = (pane: string) => ws().tasks.find((t) => t.terminalId === pane)!;
    // A report without a task id settles the pane's running task.
    store.onTaskStatus(a, 'done');
    expect(taskOn(a).status).toBe('done');
    expect(chimes).toHaveLength(1);
    store.onTaskStatus(a, 'failed');
    expect(taskOn(a).status).toBe('done');
    expect(chimes).toHaveLength(1);
    // A report naming another task leaves the pane's running one alone.
    store.onTaskStatus(b, 'failed', 'task-gone');
    expect(taskOn(b).status).toBe('running');
    expect(chimes).toHaveLength(1);

    store.onPaneExit(b, 2);
    expect(taskOn(b).status).toBe('failed');

    store.closePane(id, c);
    expect(taskOn(c).status).toBe('failed');

    store.setTaskStatus(id, taskOn(b).id, 'done');
    expect(taskOn(b).status).toBe('done');
    store.deleteTask(id, taskOn(b).id);
    expect(ws().tasks.map((t) => t.terminalId)).toEqual([c, a]);
  });
});

describe('skills', () => {
  it('inserts the skill text into the pane and makes it active', () => {
    const { store, id, ws } = setup({ shell: 2 });
    const [a, b] = ws().terminals.map((t) => t.id);
    store.setActivePane(id, a);
    store.saveSkill({ id: 'skill-1', name: 'lint', description: '', instructions: 'Run it', createdAt: 1, updatedAt: 1 });
    expect(store.applySkill(id, b, 'skill-1')).toBe(true);
    const pane = ws().terminals[1];
    expect(ws().activeTerminalId).toBe(b);
    expect(pane.queuedPasteInput).toContain('Skill: lint\n\nInstructions:\nRun it');
    expect(pane.queuedPasteInputId).toMatch(/^skill-paste-/);
    expect(store.applySkill(id, 'term-gone', 'skill-1')).toBe(false);
    expect(store.applySkill(id, a, 'skill-gone')).toBe(false);
  });
});
