export type { PaneCallbacks } from './types';
export { PaneGrid, PANE_DRAG_TYPE, type PaneGridProps } from './PaneGrid';
export { TerminalPaneView, type TerminalPaneViewProps } from './TerminalPaneView';
export { AgentMenu, type AgentMenuProps } from './AgentMenu';
export { EmptyState } from './EmptyState';
export { serializedBuffer, insertIntoPane, sessionById } from './registry';
