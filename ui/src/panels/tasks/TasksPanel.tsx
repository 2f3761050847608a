// The task center: a prompt sent to the active pane or to a new pane of the chosen agent, and the
// workspace's history of those tasks with their status.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { AGENTS, agentByKind } from '../../agents/catalogue';
import { store, useStore } from '../../state/store';
import { GRID_PANE_LIMIT, type TaskRecord, type TaskStatus, type WorkspaceRecord } from '../../state/types';
import { Icon, TrashIcon } from '../../kit/icons';
import { PanelHeader } from '../PanelHeader';
import type { PanelProps } from '../registry';
import { ageText, historyOrder, promptPreview } from '../../logic/tasks';
import { useTaskForm, type Target } from './taskForm';
import './tasks.css';

const TASK_AGENTS = AGENTS.filter((agent) => agent.kind !== 'custom');
const NO_TASKS: TaskRecord[] = [];

function useNow(intervalMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(timer);
  }, [intervalMs]);
  return now;
}

function agentLabel(kind: string): string {
  return TASK_AGENTS.find((agent) => agent.kind === kind)?.label ?? agentByKind(kind).label ?? kind;
}

function Glyph({ d }: { d: string }) {
  return (
    <Icon size={13} strokeWidth={1.5}>
      <path d={d} />
    </Icon>
  );
}

const ICONS = {
  rerun: 'M12.5 5.5A5 5 0 1 0 13 9M12.5 2v3.5H9',
  terminal: 'M2.5 3.5h11v9h-11zM5 6.5l2 1.5-2 1.5M8.5 10H11',
  done: 'M3.5 8.5l3 3 6-7',
  failed: 'M8 2.5a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11M4.2 4.2l7.6 7.6',
};

const BADGE: Record<TaskStatus, string> = { draft: '', running: 'accent', done: 'success', failed: 'danger' };

export default function TasksPanel({ title, workspaceId, activePaneId, onClose }: PanelProps) {
  const workspace = useStore((s) => s.app.workspaces.find((w) => w.id === workspaceId) ?? null);
  const [{ prompt, target, agentKind }, updateForm] = useTaskForm(workspaceId);
  const setPrompt = (value: string) => updateForm({ prompt: value });
  const setTarget = (value: Target) => updateForm({ target: value });
  const setAgentKind = (value: string) => updateForm({ agentKind: value });
  const now = useNow(30_000);

  const activePane = workspace?.terminals.find((t) => t.id === activePaneId) ?? null;
  const full = workspace !== null && workspace.layout === 'tabs' && workspace.terminals.length >= GRID_PANE_LIMIT;
  const targetUsable = target === 'active' ? activePane !== null : workspace !== null && !full;
  const canRun = prompt.trim() !== '' && targetUsable;
  const runLabel = target === 'active' && !activePane ? 'No active pane' : target === 'new' && full ? 'Terminal limit reached' : 'Run task';
  const runTitle = runLabel === 'No active pane' ? 'No active terminal' : runLabel;
  const shownKind = target === 'active' && activePane ? activePane.kind : agentKind;

  const run = () => {
    if (!canRun || !workspace) return;
    if (store.runTask({ workspaceId: workspace.id, prompt, agentKind, target })) setPrompt('');
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run();
    }
  };

  return (
    <div className="panel tasks-panel">
      <PanelHeader title={title} name="task center" onClose={onClose} />
      {!workspace ? (
        <p className="panel-placeholder">No workspace open</p>
      ) : (
        <div className="panel-body">
          <section className="tasks-compose" aria-label="New task">
            <textarea
              className="panel-textarea"
              rows={4}
              placeholder="Ask an agent to do a concrete task..."
              aria-label="Task prompt"
              value={prompt}
              onChange={(event) => setPrompt(event.target.value)}
              onKeyDown={onKeyDown}
            />
            <div className="panel-field-label">Run target</div>
            <div className="tasks-segmented" role="group" aria-label="Run target">
              <button
                type="button"
                aria-pressed={target === 'active'}
                disabled={!activePane}
                title={activePane ? `Send to ${activePane.title}` : 'No active terminal'}
                onClick={() => setTarget('active')}
              >
                Active pane
              </button>
              <button
                type="button"
                aria-pressed={target === 'new'}
                disabled={full}
                title={full ? 'Terminal limit reached' : 'Open a new agent pane'}
                onClick={() => setTarget('new')}
              >
                New pane
              </button>
            </div>
            <div className="panel-field-label">Agent</div>
            <div className="tasks-agents" role="group" aria-label="Agent">
              {TASK_AGENTS.map((agent) => (
                <button
                  key={agent.kind}
                  type="button"
                  className="tasks-agent"
                  aria-pressed={shownKind === agent.kind}
                  disabled={target === 'active'}
                  title={target === 'active' ? 'The active pane decides the agent' : agent.description}
                  onClick={() => setAgentKind(agent.kind)}
                >
                  <img src={`/agents/${agent.kind}.png`} alt="" width={16} height={16} />
                  <span>{agent.label}</span>
                </button>
              ))}
            </div>
            <button type="button" className="button primary tasks-run" disabled={!canRun} title={runTitle} onClick={run}>
              {runLabel}
            </button>
          </section>
          <History workspace={workspace} target={target} full={full} hasActive={activePane !== null} now={now} />
        </div>
      )}
    </div>
  );
}

function History({ workspace, target, full, hasActive, now }: { workspace: WorkspaceRecord; target: Target; full: boolean; hasActive: boolean; now: number }) {
  const tasks = historyOrder(workspace.tasks ?? NO_TASKS);
  const paneIds = new Set(workspace.terminals.map((t) => t.id));
  const rerunBlocked = target === 'new' ? (full ? 'Terminal limit reached' : null) : hasActive ? null : 'No active terminal';
  const setStatus = (task: TaskRecord, status: TaskStatus) => store.setTaskStatus(workspace.id, task.id, status);

  return (
    <section className="tasks-history" aria-label="History">
      <h3 className="panel-section-title">History</h3>
      {tasks.length === 0 ? (
        <div className="panel-empty">
          <p className="panel-empty-title">No agent tasks yet.</p>
          <p>Describe a task above and run it in the active pane or in a new agent pane. Each run is listed here with its status.</p>
        </div>
      ) : (
        <ul className="panel-list">
          {tasks.map((task) => (
            <li key={task.id} className="panel-card tasks-row" data-task-id={task.id} data-status={task.status}>
              <div className="tasks-row-meta">
                <span className={`panel-badge ${BADGE[task.status]}`}>{task.status}</span>
                <span className="tasks-row-agent">{agentLabel(task.agentKind)}</span>
                <span className="tasks-row-age" title={new Date(task.updatedAt).toLocaleString()}>
                  {ageText(task.updatedAt, now)}
                </span>
              </div>
              <p className="panel-card-text tasks-row-prompt" title={task.prompt}>
                {promptPreview(task.prompt)}
              </p>
              <div className="panel-card-actions">
                <button
                  type="button"
                  className="panel-chip"
                  title={rerunBlocked ?? 'Rerun task'}
                  disabled={rerunBlocked !== null}
                  onClick={() => store.runTask({ workspaceId: workspace.id, prompt: task.prompt, agentKind: task.agentKind, target, taskId: task.id })}
                >
                  <Glyph d={ICONS.rerun} />
                  Rerun
                </button>
                {task.terminalId && paneIds.has(task.terminalId) && (
                  <button type="button" className="panel-chip" title="Focus linked terminal" onClick={() => store.setActivePane(workspace.id, task.terminalId!)}>
                    <Glyph d={ICONS.terminal} />
                    Terminal
                  </button>
                )}
                <span className="tasks-row-spacer" />
                <button type="button" className="icon-button" title="Mark done" aria-label="Mark done" disabled={task.status === 'done'} onClick={() => setStatus(task, 'done')}>
                  <Glyph d={ICONS.done} />
                </button>
                <button type="button" className="icon-button" title="Mark failed" aria-label="Mark failed" disabled={task.status === 'failed'} onClick={() => setStatus(task, 'failed')}>
                  <Glyph d={ICONS.failed} />
                </button>
                <button type="button" className="icon-button danger" title="Delete from history" aria-label="Delete from history" onClick={() => store.deleteTask(workspace.id, task.id)}>
                  <TrashIcon size={13} strokeWidth={1.5} />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
