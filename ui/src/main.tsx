import './style.css';

import { createRoot } from 'react-dom/client';
import { App } from './App';
import { serializedBuffer } from './frame/paneApi';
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

function startFrame(root: HTMLElement): void {
  store.setBufferProvider(serializedBuffer);
  store.onChime = playChime;
  store.start(readStoredState(storage()));
  applyTheme(store.app.themeName);
  createRoot(root).render(<App />);
}

// A `pane` query parameter will open a single pop-out panel here instead of the frame, and the sign-in
// gate will stand in front of startFrame; both arrive with their own features.
startFrame(container);
