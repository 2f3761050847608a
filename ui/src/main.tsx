import './style.css';

import { createRoot } from 'react-dom/client';
import { App } from './App';
import { LoadingScreen } from './frame/LoadingScreen';
import { serializedBuffer } from './frame/paneApi';
import { PopOutApp } from './frame/PopOutApp';
import { installPopOutEvents } from './frame/popOuts';
import { AccountGate, isPopout, startAccount } from './panels/account';
import { readStoredState } from './state/persist';
import { store } from './state/store';
import { playChime } from './sound/chime';
import { applyTheme } from './themes/apply';

const container = document.getElementById('root');
if (!container) throw new Error('Root container #root not found.');

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

let frameStarted = false;

// Once, when the frame first shows: after sign-in, or at once without an account service.
function startFrame(): void {
  if (frameStarted) return;
  frameStarted = true;
  store.setBufferProvider(serializedBuffer);
  store.onChime = playChime;
  store.start(readStoredState(storage()));
  applyTheme(store.app.themeName);
  installPopOutEvents(store);
}

function Frame() {
  startFrame();
  return <App />;
}

// A `pane` query parameter opens a single pop-out panel here instead of the frame (pop-outs need no sign-in,
// and never start the store: the main window owns the stored record); everything else stands behind the
// sign-in gate, which lets the frame in at once in local mode.
if (isPopout(window.location.search)) {
  createRoot(container).render(<PopOutApp />);
} else {
  // The sign-in screen wears the theme the user chose last time.
  const stored = readStoredState(storage());
  applyTheme(typeof stored?.themeName === 'string' ? stored.themeName : undefined);
  void startAccount();
  // The loading screen paints at once, without waiting for the account settings to arrive.
  createRoot(container).render(<AccountGate fallback={<LoadingScreen />}>{() => <Frame />}</AccountGate>);
}
