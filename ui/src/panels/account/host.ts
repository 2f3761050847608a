// What the sign-in asks of the program hosting the page.
import { onDeepLink } from '../../bridge/commands';
import { openInBrowser } from '../../bridge/commands/browser';

export { openInBrowser };

export function listenDeepLinks(handler: (payload: unknown) => void): Promise<() => void> {
  return onDeepLink(handler);
}
