// Each panel's view, loaded on its first opening. Only the panel host (frame/panelView.tsx) reads this: the
// data the store and the record read stays in registry.ts, free of every view.
import type { ComponentType } from 'react';
import type { PanelId, PanelProps } from './registry';

export type PanelView = ComponentType<PanelProps>;

export const PANEL_VIEWS: Record<PanelId, () => Promise<{ default: PanelView }>> = {
  browser: () => import('./browser/BrowserPanel'),
  tasks: () => import('./tasks/TasksPanel'),
  skills: () => import('./skills/SkillsPanel'),
  preview: () => import('./files/FilesPanel'),
  git: () => import('./git'),
  memory: () => import('./memory/MemoryPage'),
  voice: () => import('./voice/VoiceMenu'),
};
