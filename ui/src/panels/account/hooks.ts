// The account in the frame: its settings section and its button in the sidebar. The sign-in gate itself
// wraps the whole page (main.tsx).
import type { PanelHooks } from '../hooks';
import { AccountButton, AccountSection } from './views';

export const accountHooks: PanelHooks = {
  settings: { section: 'Account', View: AccountSection },
  sidebarButton: AccountButton,
};
