// The agents a pane can run. A pane always starts the user's shell and types the agent's command line
// into it, so an agent is no more than a command line here.
import { AGENT_KINDS, type AgentKind, type TerminalRecord } from '../state/types';

export interface AgentDefinition {
  kind: AgentKind;
  label: string;
  description: string;
  command?: string;
  args?: string[];
  hint?: string;
}

export const AGENTS: readonly AgentDefinition[] = [
  {
    kind: 'claude',
    label: 'Claude Code',
    command: 'claude',
    description: "Anthropic's terminal agent. Requires `claude` on PATH.",
  },
  {
    kind: 'codex',
    label: 'Codex CLI',
    command: 'codex',
    description: "OpenAI's Codex terminal agent. Requires `codex` on PATH.",
  },
  {
    kind: 'gemini',
    label: 'Gemini CLI',
    command: 'gemini',
    description: "Google's Gemini terminal agent. Requires `gemini` on PATH.",
  },
  {
    kind: 'agy',
    label: 'Agy',
    command: 'agy',
    description: 'Antigravity terminal agent. Requires `agy` on PATH.',
  },
  {
    kind: 'custom',
    label: 'Custom',
    description: 'Run any command you type, such as `opencode` or `devin`.',
  },
  {
    kind: 'shell',
    label: 'Shell',
    description: 'Default login shell ($SHELL or /bin/bash).',
    hint: 'Ctrl+Shift+D',
  },
];

export const DEFAULT_AGENT: AgentDefinition = AGENTS[0];

export function agentByKind(kind: string | undefined): AgentDefinition {
  return AGENTS.find((agent) => agent.kind === kind) ?? DEFAULT_AGENT;
}

export function isAgentKind(kind: unknown): kind is AgentKind {
  return (AGENT_KINDS as readonly unknown[]).includes(kind);
}

export function customAgent(typed: string): AgentDefinition {
  const command = typed.trim();
  if (!command) {
    return { kind: 'custom', label: 'Custom', description: 'Run any command you type.' };
  }
  return {
    kind: 'custom',
    label: `Custom: ${command}`,
    description: `Runs \`${command}\` in the workspace shell.`,
    command,
  };
}

// "Claude Code" -> "Claude", "Codex CLI" -> "Codex".
export function shortName(agent: AgentDefinition): string {
  return agent.label.replace(' Code', '').replace(' CLI', '');
}

export interface PermissionOptions {
  skipPermissions: boolean;
  codexYolo: boolean;
}

export function withPermissions(agent: AgentDefinition, options: PermissionOptions): AgentDefinition {
  const flag =
    agent.kind === 'claude' && options.skipPermissions
      ? '--dangerously-skip-permissions'
      : agent.kind === 'codex' && options.codexYolo
        ? '--yolo'
        : null;
  if (!flag) return agent;
  const args = agent.args ?? [];
  return args.includes(flag) ? agent : { ...agent, args: [...args, flag] };
}

export function commandLine(agent: AgentDefinition): string | undefined {
  if (agent.kind === 'shell' || !agent.command) return undefined;
  return [agent.command, ...(agent.args ?? [])].join(' ');
}

// Eight random base-36 characters, then the time in base 36.
export function idSuffix(now = Date.now()): string {
  const random = crypto.getRandomValues(new Uint8Array(8));
  const chars = Array.from(random, (byte) => (byte % 36).toString(36)).join('');
  return chars + now.toString(36);
}

export function newTerminalId(now = Date.now()): string {
  return `term-${idSuffix(now)}`;
}

export function terminalTitle(agent: AgentDefinition): string {
  return agent.kind === 'shell' ? 'Shell' : agent.label;
}

export function newTerminalRecord(agent: AgentDefinition, cwd: string, now = Date.now()): TerminalRecord {
  const record: TerminalRecord = {
    id: newTerminalId(now),
    title: terminalTitle(agent),
    kind: agent.kind,
    cwd,
    createdAt: now,
    exited: false,
    exitCode: null,
  };
  const line = commandLine(agent);
  if (line !== undefined) record.startupCommand = line;
  return record;
}
