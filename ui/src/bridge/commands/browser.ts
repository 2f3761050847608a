// Opening an address in the user's browser, wherever the page runs.
import { desktopHandler } from '../desktop';
import { openUrl } from './window';

// The desktop program hands it to the system's browser; a page served to a browser opens a tab of its own.
export async function openInBrowser(url: string): Promise<void> {
  if (desktopHandler(window)) {
    await openUrl(url);
    return;
  }
  const tab = window.open(url, '_blank');
  if (!tab) throw new Error('the browser refused to open a tab');
  tab.opener = null;
}
