// The KVvoice menu under the toolbar: state, engine setup, the talk button, the hotkey, errors and history.
import { useEffect, useRef, type PointerEvent } from 'react';
import { store, useStore } from '../../state/store';
import { PanelHeader } from '../PanelHeader';
import type { PanelProps } from '../registry';
import {
  CAPTURE_ATTRIBUTE,
  dictation,
  engine,
  pasteAgain,
  startCapture,
  stopCapture,
  useCapturing,
  useDictation,
  useEngine,
} from './voiceState';
import './voice.css';

const PHASE_LABEL = { idle: 'Ready', recording: 'Recording', transcribing: 'Transcribing' } as const;
const TALK_LABEL = { idle: 'Hold to talk', recording: 'Release to paste', transcribing: 'Transcribing' } as const;

function MicIcon() {
  return (
    <svg viewBox="0 0 16 16" aria-hidden="true">
      <rect x="5.5" y="1.5" width="5" height="8.5" rx="2.5" />
      <path d="M3 7.5a5 5 0 0 0 10 0M8 12.5V15" />
    </svg>
  );
}

function SetupBlock() {
  const state = useEngine();
  const show = state.installing || (state.checked && state.status !== null && !state.status.available);
  if (!show) return null;
  const text = state.installing
    ? 'Downloading the offline speech-to-text model...'
    : state.error || state.status?.message || 'Install the offline model to use KVvoice.';
  return (
    <section className="voice-setup" aria-label="Local voice model">
      <div className="voice-setup-title">Local voice model</div>
      <p className="voice-setup-text">{text}</p>
      <button type="button" className="voice-button primary" disabled={state.installing} onClick={() => void engine.install()}>
        {state.installing ? 'Installing' : 'Install model'}
      </button>
    </section>
  );
}

function TalkButton({ disabled }: { disabled: boolean }) {
  const { phase } = useDictation();
  const down = (event: PointerEvent<HTMLButtonElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    void dictation.start(true);
  };
  // Releasing, a cancelled pointer and a lost capture all end the recording (or mark a pending stop while
  // it is still starting).
  const up = () => void dictation.release();
  return (
    <button
      type="button"
      className={`voice-talk${phase !== 'idle' ? ` ${phase}` : ''}`}
      disabled={disabled || phase === 'transcribing'}
      onPointerDown={down}
      onPointerUp={up}
      onPointerCancel={up}
      onLostPointerCapture={up}
    >
      <MicIcon />
      {TALK_LABEL[phase]}
    </button>
  );
}

function HotkeyButton() {
  const label = useStore((s) => s.app.kvVoiceHotkey.label);
  const capturing = useCapturing();
  const ref = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (capturing) ref.current?.focus();
  }, [capturing]);
  // Capturing ends when the menu closes or the button loses focus.
  useEffect(() => () => stopCapture(), []);
  return (
    <button
      ref={ref}
      type="button"
      className={`voice-hotkey${capturing ? ' capturing' : ''}`}
      {...(capturing ? { [CAPTURE_ATTRIBUTE]: '' } : {})}
      onClick={startCapture}
      onBlur={stopCapture}
    >
      {capturing ? 'Press any key' : label}
    </button>
  );
}

function History() {
  const history = useStore((s) => s.app.voiceHistory);
  return (
    <section className="voice-history" aria-label="History">
      <div className="voice-history-head">
        <span>History</span>
        <button type="button" className="voice-link" disabled={history.length === 0} onClick={() => store.clearVoiceHistory()}>
          Clear
        </button>
      </div>
      {history.length === 0 ? (
        <p className="voice-empty">No voice entries yet.</p>
      ) : (
        <ul className="voice-history-list">
          {history.map((entry) => (
            <li key={entry.id}>
              <button type="button" title="Paste again" onClick={() => pasteAgain(entry.text)}>
                <span className="voice-entry-text">{entry.text}</span>
                <span className="voice-entry-meta">
                  {entry.workspaceName} - {entry.terminalTitle}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export default function VoiceMenu({ title, activePaneId, onClose }: PanelProps) {
  const { phase, error } = useDictation();
  const ref = useRef<HTMLDivElement>(null);

  // A press outside the menu and its toolbar button closes it, as does Escape (unless a hotkey is being
  // captured, where Escape may be the key chosen).
  useEffect(() => {
    const anchor = ref.current?.closest('.popover-anchor') ?? ref.current;
    const outside = (event: Event) => {
      if (event.target instanceof Node && anchor?.contains(event.target)) return;
      if (store.isPanelOpen('voice')) onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || (event.target instanceof Element && event.target.hasAttribute(CAPTURE_ATTRIBUTE))) return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('mousedown', outside, true);
    window.addEventListener('keydown', key, true);
    return () => {
      window.removeEventListener('mousedown', outside, true);
      window.removeEventListener('keydown', key, true);
    };
  }, [onClose]);

  return (
    <div ref={ref} className="popover voice-menu" role="dialog" aria-label={title}>
      <PanelHeader
        className="voice-head"
        title={
          <span className="voice-title">
            <MicIcon />
            {title}
          </span>
        }
        name={title}
        actions={
          <span className="voice-phase" data-phase={phase}>
            {PHASE_LABEL[phase]}
          </span>
        }
      />
      <SetupBlock />
      <TalkButton disabled={!activePaneId} />
      <div className="voice-row">
        <span>Push-to-talk hotkey</span>
        <HotkeyButton />
      </div>
      {error && (
        <p className="voice-error" role="alert" title={error}>
          {error}
        </p>
      )}
      <History />
    </div>
  );
}
