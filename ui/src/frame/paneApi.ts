// The frame's one door into the panes: the grid, the toolbar's agent menu, the empty state and the
// screens read by the full save.
export { AgentMenu, EmptyState, PaneGrid, serializedBuffer } from '../panes';
export type { PaneCallbacks, PaneGridProps } from '../panes';
