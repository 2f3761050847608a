// The three texts a capture writes: the session note in the vault, the vault's index and the project's own
// memory file. Times arrive already formatted so the texts are the same wherever they are built.
import { agentLabel, digestPane, type PaneDigest } from './digest';
import { maskSecrets } from './redact';
import { plainText, sessionFileName } from './text';

export interface PaneInput {
  title: string;
  kind: string;
  // The serialized buffer (live, else the stored one).
  buffer: string;
}

export interface WorkspaceInput {
  name: string;
  cwd: string;
  panes: PaneInput[];
}

export interface CaptureTimes {
  // T as the local date and time
  saved: string;
  // T as YYYY-MM-DD
  date: string;
}

export interface PaneSection extends PaneDigest {
  title: string;
  // The plain text, secrets masked.
  plain: string;
}

export interface CaptureTexts {
  note: string;
  index: string;
  project: string;
}

export function paneSections(panes: PaneInput[]): PaneSection[] {
  const sections: PaneSection[] = [];
  for (const pane of panes) {
    const plain = maskSecrets(plainText(pane.buffer));
    const digest = digestPane(pane.kind, plain);
    if (digest) sections.push({ ...digest, title: pane.title, plain });
  }
  return sections;
}

function distinctLabels(sections: PaneSection[]): string[] {
  return [...new Set(sections.map((section) => section.kind))].map(agentLabel);
}

function transcript(plain: string): string {
  return plain
    .replace(/[^\S\n]+$/gm, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function sessionNote(name: string, cwd: string, sections: PaneSection[], times: CaptureTimes): string {
  const labels = distinctLabels(sections);
  const lines = [`# Session — ${name}`, '', `- Workspace: ${name}`];
  if (cwd) lines.push(`- Folder: ${cwd}`);
  lines.push(`- Saved: ${times.saved}`, `- Agents: ${labels.length ? labels.join(', ') : 'none'}`, '', '## What we did', '');
  for (const section of sections) {
    lines.push(`### ${section.title} · ${agentLabel(section.kind)}`, '');
    if (section.prompts.length) lines.push('**Asks**', ...section.prompts.map((p) => `- ${p}`), '');
    if (section.actions.length) lines.push('**Did**', ...section.actions.map((a) => `- ${a}`), '');
    if (!section.prompts.length && !section.actions.length) lines.push('_Activity captured in the full transcript below._', '');
  }
  lines.push('## Full transcript', '');
  for (const section of sections) {
    lines.push(
      '<details>',
      `<summary>${section.title} · ${agentLabel(section.kind)}</summary>`,
      '',
      '```text',
      transcript(section.plain),
      '```',
      '',
      '</details>',
      '',
    );
  }
  return lines.join('\n') + '\n';
}

export function indexText(name: string, stamp: string, times: CaptureTimes): string {
  return [`# ${name} — memory index`, '', `Updated: ${times.saved}`, '', `- [[${stamp}-session]] — session ${times.date}`].join('\n') + '\n';
}

function distinctFolded(items: string[]): string[] {
  const seen = new Set<string>();
  return items.filter((item) => {
    const folded = item.toLowerCase();
    if (seen.has(folded)) return false;
    seen.add(folded);
    return true;
  });
}

export function projectMemoryText(sections: PaneSection[], times: CaptureTimes): string {
  const lines = [
    '# Project memory',
    '',
    '<!-- Maintained by Korvel. A running digest of what agents did here. -->',
    '',
    `Updated: ${times.saved}`,
    '',
  ];
  if (sections.length === 0) {
    lines.push('_No agent activity captured yet._', '');
    return lines.join('\n');
  }
  lines.push('## What we were working on', '');
  const prompts = distinctFolded(sections.flatMap((section) => section.prompts)).slice(-8);
  if (prompts.length) lines.push('### Recent asks', ...prompts.map((p) => `- ${p}`), '');
  const actions = distinctFolded(sections.flatMap((section) => section.actions)).slice(-10);
  if (actions.length) lines.push('### Recent changes', ...actions.map((a) => `- ${a}`), '');
  lines.push(`Agents active: ${distinctLabels(sections).join(', ')}.`, '', 'Full transcripts: `~/.korvel/memory/`.', '');
  return lines.join('\n');
}

// Everything one workspace's capture writes; null when no pane has anything to say.
export function captureTexts(workspace: WorkspaceInput, stamp: string, times: CaptureTimes): CaptureTexts | null {
  const sections = paneSections(workspace.panes);
  if (sections.length === 0) return null;
  return {
    note: sessionNote(workspace.name, workspace.cwd, sections, times),
    index: indexText(workspace.name, stamp, times),
    project: projectMemoryText(sections, times),
  };
}

export { sessionFileName };
