// The skills library: prompts the user keeps to hand to agents, shared by every workspace.
import { idSuffix } from '../../agents/catalogue';
import { skillText } from '../../logic/skills';
import type { Snapshot } from '../snapshot';
import type { Skill } from '../types';
import { updateWorkspace } from './workspaces';

// Replaces the skill with the same id, or adds it in front.
export function saveSkill(s: Snapshot, skill: Skill): Snapshot {
  const skills = s.app.skills.some((item) => item.id === skill.id)
    ? s.app.skills.map((item) => (item.id === skill.id ? skill : item))
    : [skill, ...s.app.skills];
  return { ...s, app: { ...s.app, skills } };
}

export function deleteSkill(s: Snapshot, id: string): Snapshot {
  if (!s.app.skills.some((skill) => skill.id === id)) return s;
  return { ...s, app: { ...s.app, skills: s.app.skills.filter((skill) => skill.id !== id) } };
}

// The pane becomes its workspace's active one and gets the skill's text inserted, not submitted.
export function applySkill(s: Snapshot, workspaceId: string, paneId: string, skillId: string, now: number): Snapshot {
  const skill = s.app.skills.find((item) => item.id === skillId);
  const workspace = s.app.workspaces.find((w) => w.id === workspaceId);
  if (!skill || !workspace?.terminals.some((t) => t.id === paneId)) return s;
  const text = skillText(skill);
  const pasteId = `skill-paste-${idSuffix(now)}`;
  const app = updateWorkspace(s.app, workspaceId, (w) => ({
    ...w,
    activeTerminalId: paneId,
    terminals: w.terminals.map((t) =>
      t.id === paneId ? { ...t, queuedPasteInput: text, queuedPasteInputId: pasteId, exited: false, exitCode: null } : t,
    ),
  }));
  return { ...s, app };
}
