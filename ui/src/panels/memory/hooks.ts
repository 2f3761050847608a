// The memory capture's part in the frame: it runs from the start and has its say before a workspace or the
// window closes.
import type { PanelHooks } from '../hooks';
import { installMemoryCapture } from './triggers';

export const memoryHooks: PanelHooks = {
  panel: 'memory',
  install: installMemoryCapture,
};
