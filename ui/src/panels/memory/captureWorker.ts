// Scans the panes' text off the page's thread: escape removal, masking, digests and the three texts.
import { captureTexts, type CaptureTimes, type WorkspaceInput } from './logic/notes';

export interface ScanRequest {
  id: number;
  workspace: WorkspaceInput;
  stamp: string;
  times: CaptureTimes;
}

// The page's type library has no worker scope; this is all of it that is used.
const scope = self as unknown as { onmessage: (event: MessageEvent<ScanRequest>) => void; postMessage(message: unknown): void };

scope.onmessage = (event) => {
  const { id, workspace, stamp, times } = event.data;
  try {
    scope.postMessage({ id, texts: captureTexts(workspace, stamp, times) });
  } catch (error) {
    scope.postMessage({ id, error: String(error) });
  }
};
