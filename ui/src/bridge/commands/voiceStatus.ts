// The engine's state as the core reports it, apart from the calls so that DOM-free logic can name it.
export interface SttStatus {
  available: boolean;
  enginePath: string | null;
  modelPath: string | null;
  message: string;
}
