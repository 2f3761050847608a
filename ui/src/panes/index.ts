// What the frame may reach statically. The views that draw terminals come through paneViews (their own
// script, loaded after the first paint), never from here.
export type { PaneCallbacks } from './types';
export type { PaneGridProps } from './PaneGrid';
export type { CanvasWorkspaceProps } from './canvas/CanvasWorkspace';
export { AgentMenu, type AgentMenuProps } from './AgentMenu';
export { EmptyState } from './EmptyState';
export { serializedBuffer, insertIntoPane, sessionById } from './registry';
export { PaneViewsPending, loadPaneViews, preloadPaneViews, usePaneViews, type PaneViews } from './paneViews';
