// The dictation popover until voice dictation lands (Part 7.6).
import { useStore } from '../../state/store';
import type { PanelProps } from '../registry';

export default function VoicePlaceholder({ title }: PanelProps) {
  const hotkey = useStore((s) => s.app.kvVoiceHotkey.label);
  return (
    <div className="popover voice-popover" role="dialog" aria-label={title}>
      <strong>{title}</strong>
      <p>Push-to-talk dictation into the active pane is coming soon.</p>
      <p className="muted">Hotkey: {hotkey}</p>
    </div>
  );
}
