import './style.css';

import { onConnectionChange } from './bridge';
import { mountTerminal } from './panes/terminal';

const status = document.getElementById('status')!;
status.textContent = 'connecting…';
onConnectionChange((connected) => {
  status.textContent = connected ? '' : 'reconnecting…';
  status.classList.toggle('warn', !connected);
});

const pane = mountTerminal(document.getElementById('pane')!);

// This page cannot reattach to a session after a reload, so it ends its own rather than leave a shell
// behind on every reload.
window.addEventListener('pagehide', () => pane.dispose());
window.addEventListener('pageshow', (event) => {
  if (event.persisted) location.reload();
});
