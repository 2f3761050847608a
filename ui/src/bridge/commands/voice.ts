// Dictation: recording, transcribing and the local speech-to-text engine.
import { invoke } from '../channel';
import type { SttStatus } from './voiceStatus';

export type { SttStatus };

export function voiceStartRecording(): Promise<null> {
  return invoke('voice_start_recording');
}

// Answers the transcribed text.
export function voiceStopAndTranscribe(): Promise<string> {
  return invoke('voice_stop_and_transcribe');
}

export function voiceStatus(): Promise<SttStatus> {
  return invoke('voice_status');
}

export function voiceInstallLocalStt(): Promise<SttStatus> {
  return invoke('voice_install_local_stt');
}
