// The add-agents dialog's counts and the cards they become. DOM-free.
import { agentByKind, customAgent, type AgentDefinition } from '../../../agents/catalogue';
import type { AgentKind, CardRect } from '../../../state/types';
import { cascadeCard, type Point } from './geometry';

// The order the dialog creates its cards in.
export const DIALOG_ORDER: readonly AgentKind[] = ['shell', 'claude', 'codex', 'gemini', 'agy', 'custom'];

export type Counts = Record<AgentKind, number>;

export function noCounts(): Counts {
  return { shell: 0, claude: 0, codex: 0, gemini: 0, agy: 0, custom: 0 };
}

export function totalOf(counts: Counts): number {
  return DIALOG_ORDER.reduce((sum, kind) => sum + counts[kind], 0);
}

export function summary(total: number): string {
  return total === 0 ? 'None selected' : `${total} agent${total === 1 ? '' : 's'} to add`;
}

// A custom count without a command would open shells that run nothing.
export function canAdd(counts: Counts, customCommand: string): boolean {
  return totalOf(counts) > 0 && (counts.custom === 0 || customCommand.trim() !== '');
}

// Kind by kind in dialog order, each one 40 units on from the last, counting on from the cards already there.
export function dialogCards(counts: Counts, customCommand: string, centre: Point, existing: number): Array<{ definition: AgentDefinition; card: CardRect }> {
  const cards: Array<{ definition: AgentDefinition; card: CardRect }> = [];
  for (const kind of DIALOG_ORDER) {
    const definition = kind === 'custom' ? customAgent(customCommand) : agentByKind(kind);
    for (let i = 0; i < counts[kind]; i++) cards.push({ definition, card: cascadeCard(centre, existing + cards.length) });
  }
  return cards;
}
