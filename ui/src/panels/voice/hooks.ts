// The dictation's part in the frame: its hotkey from the start, its settings, and its toggle and pane mark
// while a dictation runs with the menu closed.
import type { PanelActivity, PanelHooks } from '../hooks';
import { VoiceSettings } from './VoiceSettings';
import { installVoice, useDictation } from './voiceState';

function useActivity(): PanelActivity | null {
  const { phase, target } = useDictation();
  return phase === 'idle' ? null : { paneId: target, state: phase };
}

export const voiceHooks: PanelHooks = {
  panel: 'voice',
  install: (store) => ({ dispose: installVoice(store) }),
  settings: { section: 'Voice', View: VoiceSettings },
  useActivity,
};
