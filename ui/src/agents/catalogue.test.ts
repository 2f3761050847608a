import { describe, expect, it } from 'vitest';

import {
  AGENTS,
  DEFAULT_AGENT,
  agentByKind,
  commandLine,
  customAgent,
  newTerminalId,
  newTerminalRecord,
  shortName,
  withPermissions,
  type AgentDefinition,
} from './catalogue';
import { AGENT_KINDS } from '../state/types';

describe('catalogue', () => {
  it('describes every kind of pane once', () => {
    expect(AGENTS.map((agent) => agent.kind).sort()).toEqual([...AGENT_KINDS].sort());
  });

  it('short names drop " Code" and " CLI"', () => {
    expect(AGENTS.map(shortName)).toEqual(['Claude', 'Codex', 'Gemini', 'Agy', 'Custom', 'Shell']);
  });

  it.each([undefined, 'nope', ''])('unknown kind %j falls back to Claude Code', (kind) => {
    expect(agentByKind(kind)).toBe(DEFAULT_AGENT);
    expect(DEFAULT_AGENT.label).toBe('Claude Code');
  });
});

describe('customAgent', () => {
  it.each([
    ['  opencode --fast ', 'Custom: opencode --fast', 'Runs `opencode --fast` in the workspace shell.', 'opencode --fast'],
    ['', 'Custom', 'Run any command you type.', undefined],
    ['   ', 'Custom', 'Run any command you type.', undefined],
  ])('%j', (typed, label, description, command) => {
    const def = customAgent(typed);
    expect(def).toMatchObject({ kind: 'custom', label, description });
    expect(def.command).toBe(command);
    expect(commandLine(def)).toBe(command);
  });
});

describe('command lines with permission flags', () => {
  const both = { skipPermissions: true, codexYolo: true };
  const claude = agentByKind('claude');
  const codex = agentByKind('codex');
  it.each<[string, AgentDefinition, { skipPermissions: boolean; codexYolo: boolean }, string | undefined]>([
    ['claude, no options', claude, { skipPermissions: false, codexYolo: false }, 'claude'],
    ['claude, skip permissions', claude, both, 'claude --dangerously-skip-permissions'],
    ['claude, flag already present', withPermissions(claude, both), both, 'claude --dangerously-skip-permissions'],
    ['claude ignores yolo', claude, { skipPermissions: false, codexYolo: true }, 'claude'],
    ['codex, yolo', codex, both, 'codex --yolo'],
    ['codex, yolo twice', withPermissions(codex, both), both, 'codex --yolo'],
    ['codex with args', { ...codex, args: ['--model', 'o3'] }, both, 'codex --model o3 --yolo'],
    ['gemini unaffected', agentByKind('gemini'), both, 'gemini'],
    ['shell has none', agentByKind('shell'), both, undefined],
    ['empty custom has none', customAgent(''), both, undefined],
  ])('%s', (_, def, options, expected) => {
    expect(commandLine(withPermissions(def, options))).toBe(expected);
  });

  it('does not change the catalogue entry', () => {
    withPermissions(claude, both);
    expect(claude.args).toBeUndefined();
  });
});

describe('terminal records', () => {
  it('ids are "term-", 8 base-36 characters and the time in base 36', () => {
    const now = 1_760_000_000_000;
    const id = newTerminalId(now);
    expect(id).toMatch(/^term-[0-9a-z]{8}[0-9a-z]+$/);
    expect(id.endsWith(now.toString(36))).toBe(true);
    expect(newTerminalId(now)).not.toBe(id);
  });

  it.each([
    ['claude', 'Claude Code', 'claude'],
    ['shell', 'Shell', undefined],
    ['agy', 'Agy', 'agy'],
  ])('%s pane', (kind, title, startup) => {
    const record = newTerminalRecord(agentByKind(kind), '/work/app', 42);
    expect(record).toMatchObject({ kind, title, cwd: '/work/app', createdAt: 42, exited: false, exitCode: null });
    expect(record.startupCommand).toBe(startup);
    expect(record.startupDelayMs).toBeUndefined();
  });
});
