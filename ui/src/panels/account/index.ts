// The sign-in gate as the page's entry sees it; the frame reaches the rest through panels/hooks.ts.
export { AccountGate } from './views';
export { isPopout, startAccount } from './session';
