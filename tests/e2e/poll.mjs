// Waiting for a condition with a deadline, for every harness that drives the real program (the page in
// Chromium, the desktop window through WebDriver, the benches): never a fixed sleep, since a busy machine
// makes any fixed wait too short some day.

// Polls `probe` until it returns something truthy, which it answers. A probe that throws counts as not yet.
// The error names what was awaited and the last value or error seen, usually what explains the failure.
export async function poll(probe, { timeout = 10_000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last);
      throw new Error(`timed out after ${timeout} ms waiting for ${what}; last seen: ${seen}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}
