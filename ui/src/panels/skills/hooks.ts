import type { PanelHooks } from '../hooks';
import { SkillsSettings } from './SkillsSettings';

export const skillsHooks: PanelHooks = {
  panel: 'skills',
  settings: { section: 'Skills', View: SkillsSettings },
};
