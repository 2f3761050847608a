// The page's one sign-in: settings read from the program, the client loaded on demand, the browser opened
// through the host, and korvel: links arriving as events.
import { useSyncExternalStore } from 'react';
import { listenDeepLinks, openInBrowser } from './host';
import { SignIn, type SignInState } from './signIn';
import { loadSettings } from './settings';

let current: SignIn | null = null;
let ready: Promise<SignIn> | null = null;
const readyListeners = new Set<() => void>();

function randomUUID(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  // Pages served over plain HTTP to another host are no secure context and lack randomUUID.
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

export function startAccount(): Promise<SignIn> {
  ready ??= (async () => {
    const settings = await loadSettings();
    const signIn = new SignIn({
      settings,
      createClient: async (s) => (await import('./client')).createAuthClient(s),
      openUrl: openInBrowser,
      fetch: (...args) => fetch(...args),
      randomUUID,
    });
    current = signIn;
    for (const listener of [...readyListeners]) listener();
    if (signIn.snapshot.mode === 'account') {
      // Listen before the session check, so a link handed over during start-up is not lost.
      void listenDeepLinks((payload) => void signIn.handleDeepLinks(payload));
      void signIn.start();
    }
    return signIn;
  })();
  return ready;
}

function subscribe(listener: () => void): () => void {
  readyListeners.add(listener);
  const inner = current?.subscribe(listener);
  return () => {
    readyListeners.delete(listener);
    inner?.();
  };
}

// null until the settings are known.
export function useSignIn(): { signIn: SignIn; state: SignInState } | null {
  const state = useSyncExternalStore(
    (listener) => {
      // Re-subscribe to the sign-in itself once it exists.
      let inner = current?.subscribe(listener);
      const outer = subscribe(() => {
        if (!inner && current) inner = current.subscribe(listener);
        listener();
      });
      return () => {
        outer();
        inner?.();
      };
    },
    () => current?.snapshot ?? null,
  );
  return current && state ? { signIn: current, state } : null;
}

// Pop-out windows show one panel and need no sign-in.
export function isPopout(search: string): boolean {
  const params = new URLSearchParams(search);
  return params.has('pane') || params.has('popout');
}
