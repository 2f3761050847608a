// Text heuristics over a pane's output. They only look at what a program printed, so they must stay
// cheap and free of the DOM.

// ESC "[" parameters (0x30-0x3F), intermediates (0x20-0x2F), one final byte (0x40-0x7E).
const CSI = /\x1b\[[\x30-\x3f]*[\x20-\x2f]*[\x40-\x7e]/g;

// Strips CSI sequences and turns every carriage return into a line feed, so a redrawn line reads as a line.
export function plainText(text: string): string {
  return text.replace(CSI, '').replace(/\r/g, '\n');
}

const PROMPT = /(?:^|\n)\s*[>›#$]\s*$/m;
const FAILURE = /(command not found|not recognized as|failed to start|spawn failed|terminal startup timed out)/i;

// Some line is a bare prompt character (shell "$"/"#", an agent's ">" or "›").
export function looksLikePrompt(plain: string): boolean {
  return PROMPT.test(plain);
}

export function looksLikeFailure(plain: string): boolean {
  return FAILURE.test(plain);
}

// Keeps the last `limit` characters, so a long session costs constant memory per pane.
export function appendCapped(buffer: string, text: string, limit: number): string {
  const joined = buffer + text;
  return joined.length > limit ? joined.slice(joined.length - limit) : joined;
}
