// The account panel as the rest of the page sees it.
export { AccountButton, AccountGate, AccountSection } from './views';
export { isPopout, startAccount } from './session';
