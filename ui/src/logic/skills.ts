// Saved skills as a pane receives them, and as a drag carries them. DOM-free: the skills panel and the
// panes' drop handling both use it.

export interface SkillText {
  name: string;
  description: string;
  instructions: string;
}

// The data type a dragged skill carries; other sources may drop "korvel-skill:<id>" as plain text instead.
export const SKILL_DATA_TYPE = 'application/x-korvel-agent-skill';
export const SKILL_TEXT_PREFIX = 'korvel-skill:';

export function skillText(skill: SkillText): string {
  const description = skill.description.trim();
  const lines = ['Use this saved skill in this terminal.', '', `Skill: ${skill.name.trim()}`];
  if (description) lines.push(`Purpose: ${description}`);
  lines.push('', 'Instructions:', skill.instructions.trim(), '', 'Acknowledge that the skill is loaded, then apply it whenever it is relevant.');
  return lines.join('\n');
}

// The line under a card's name: the description, else the instructions on one line.
export function cardDescription(skill: SkillText): string {
  const text = skill.description.trim() || skill.instructions.replace(/\s+/g, ' ').trim();
  return text.length > 78 ? `${text.slice(0, 75)}...` : text;
}

// The skill id in a dropped text, or null when the text is not a skill.
export function skillIdFromText(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed.startsWith(SKILL_TEXT_PREFIX)) return null;
  const id = trimmed.slice(SKILL_TEXT_PREFIX.length).trim();
  return id || null;
}

export function byUpdatedAt<T extends { updatedAt: number }>(items: readonly T[]): T[] {
  return [...items].sort((a, b) => b.updatedAt - a.updatedAt);
}

export function skillReady(draft: SkillText): boolean {
  return draft.name.trim() !== '' && draft.instructions.trim() !== '';
}
