// The views that draw terminals, in a script of their own with xterm.js and its add-ons: the first screen
// (the launcher, the restore prompt) shows none, so the page paints it without waiting for them.
// Reached only through paneViews.tsx.
export { PaneGrid } from './PaneGrid';
export { CanvasWorkspace } from './canvas/CanvasWorkspace';
