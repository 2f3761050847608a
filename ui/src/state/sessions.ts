// The one owner that ends terminal sessions in the core. The store ends the session of every pane that
// leaves the state, whichever action removed it; the lifecycle ends them all when the page goes; a pane's
// widget that is torn down ends its own. Each id is ended once, however many of them ask.
import { ptyKill } from '../bridge/commands';

// Session ids are never reused (a restored pane gets a new one), so an ended id stays ended.
const ended = new Set<string>();

function kill(id: string): void {
  try {
    ptyKill(id).catch(() => undefined); // the session may already be gone
  } catch {
    // no link to the core yet
  }
}

export function endSession(id: string): void {
  if (ended.has(id)) return;
  ended.add(id);
  kill(id);
}

// A spawn that answered after its pane had ended it started a new session: that one is ended as well.
export function endLateSpawn(id: string): void {
  ended.add(id);
  kill(id);
}
