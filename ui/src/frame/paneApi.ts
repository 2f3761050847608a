// The frame's one door into the panes: the toolbar's agent menu, the empty state, the screens read by the
// full save, and the terminal views (grid and canvas), which load after the first paint.
export { AgentMenu, EmptyState, PaneViewsPending, preloadPaneViews, serializedBuffer, usePaneViews } from '../panes';
export type { CanvasWorkspaceProps, PaneCallbacks, PaneGridProps, PaneViews } from '../panes';
