// The registry's view of the git panel.
import type { PanelProps } from '../registry';
import { GitPanel } from './GitPanel';

export default function GitPanelView({ root, maximised, onToggleMaximise, onClose }: PanelProps) {
  return <GitPanel root={root} maximized={maximised} onToggleMaximize={onToggleMaximise} onClose={onClose} />;
}
