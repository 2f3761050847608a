// Dictation (Parts 6.1 to 6.3).
import { invoke } from '../channel';

export interface SttStatus {
  available: boolean;
  enginePath: string | null;
  modelPath: string | null;
  message: string;
}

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
