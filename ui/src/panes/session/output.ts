// A pane's output: base64 chunks from the core, decoded as one UTF-8 stream (a chunk may end inside a
// character) and acknowledged once the widget has parsed them, so that a flooding session waits for the
// widget instead of piling output up in the page.
import { acknowledgeOutput } from '../../bridge/commands';
import { Utf8Stream } from '../../logic/utf8Stream';

export class OutputStream {
  private readonly decoder = new Utf8Stream();
  readonly ack: () => void;

  constructor(id: string) {
    this.ack = () => acknowledgeOutput(id);
  }

  // The text of one chunk, or null for a chunk that is not base64 text (acknowledged at once: it is dropped).
  decode(payload: unknown): string | null {
    if (typeof payload !== 'string') {
      this.ack();
      return null;
    }
    try {
      return this.decoder.decodeBase64(payload);
    } catch {
      this.ack();
      return null;
    }
  }

  // The end of an incomplete character held back at the end of the stream.
  flush(): string {
    return this.decoder.flush();
  }
}

export function exitCodeOf(payload: unknown): number | null {
  if (payload !== null && typeof payload === 'object' && 'code' in payload) {
    const code = (payload as { code: unknown }).code;
    return typeof code === 'number' ? code : null;
  }
  return null;
}
