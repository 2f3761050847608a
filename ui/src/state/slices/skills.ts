// The skills library: prompts the user keeps to hand to agents.
import type { Snapshot } from '../snapshot';
import type { Skill } from '../types';

// Replaces the skill with the same id, or adds it at the end.
export function saveSkill(s: Snapshot, skill: Skill): Snapshot {
  const skills = s.app.skills.some((item) => item.id === skill.id)
    ? s.app.skills.map((item) => (item.id === skill.id ? skill : item))
    : [...s.app.skills, skill];
  return { ...s, app: { ...s.app, skills } };
}

export function deleteSkill(s: Snapshot, id: string): Snapshot {
  if (!s.app.skills.some((skill) => skill.id === id)) return s;
  return { ...s, app: { ...s.app, skills: s.app.skills.filter((skill) => skill.id !== id) } };
}
