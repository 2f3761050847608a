// The settings dialog's "Voice" section.
import { store, useStore } from '../../state/store';

export function VoiceSettings() {
  const hotkey = useStore((s) => s.app.kvVoiceHotkey);
  const historyCount = useStore((s) => s.app.voiceHistory.length);
  return (
    <>
      <header className="settings-heading">
        <h3>Voice (KVvoice)</h3>
        <p>Configure voice input settings</p>
      </header>
      <div className="settings-field">
        <div className="settings-label">Activation Hotkey</div>
        <kbd className="keycap">{hotkey.label}</kbd>
        <p className="settings-hint">Hold this key combination to record voice input</p>
      </div>
      <div className="settings-field">
        <div className="settings-label">Voice History</div>
        <button type="button" className="button" onClick={() => store.clearVoiceHistory()} disabled={historyCount === 0}>
          Clear History
        </button>
        <p className="settings-hint">Remove all saved voice transcriptions</p>
      </div>
    </>
  );
}
