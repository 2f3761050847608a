// The completion chime: a short rising sine, synthesised so the program ships no audio file.
export const CHIME_GAP_MS = 500;

// Completion events often arrive in bursts (several panes finishing together); one chime covers them.
export function createChimeGate(gapMs = CHIME_GAP_MS): (now: number) => boolean {
  let last = -Infinity;
  return (now) => {
    if (now - last < gapMs) return false;
    last = now;
    return true;
  };
}

let context: AudioContext | null = null;
const gate = createChimeGate();

export function playChime(): void {
  if (!gate(performance.now())) return;
  try {
    context ??= new AudioContext();
    if (context.state === 'suspended') void context.resume().catch(() => undefined);
    const start = context.currentTime;
    const oscillator = context.createOscillator();
    const gain = context.createGain();
    oscillator.type = 'sine';
    oscillator.frequency.setValueAtTime(740, start);
    oscillator.frequency.exponentialRampToValueAtTime(980, start + 0.08);
    gain.gain.setValueAtTime(0.0001, start);
    gain.gain.exponentialRampToValueAtTime(0.055, start + 0.015);
    gain.gain.exponentialRampToValueAtTime(0.0001, start + 0.22);
    oscillator.connect(gain);
    gain.connect(context.destination);
    oscillator.start(start);
    oscillator.stop(start + 0.24);
    setTimeout(() => {
      try {
        oscillator.disconnect();
        gain.disconnect();
      } catch {
        // already gone with the context
      }
    }, 300);
  } catch {
    // No audio device or autoplay refused: the chime is a nicety.
  }
}
