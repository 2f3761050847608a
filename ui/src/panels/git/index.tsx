// The registry's view of the git panel.
import type { PanelProps } from '../registry';
import { GitPanel } from './GitPanel';

export default function GitPanelView({ root, maximised, popOut, onToggleMaximise, onClose, onPopOut }: PanelProps) {
  return (
    <GitPanel root={root} maximized={maximised || popOut} onToggleMaximize={onToggleMaximise} onClose={onClose} onPopOut={onPopOut} />
  );
}
