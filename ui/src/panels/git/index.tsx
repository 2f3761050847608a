// The registry's view of the git panel.
import type { PanelProps } from '../registry';
import { GitPanel } from './GitPanel';

export default function GitPanelView({ root, maximized, popOut, onToggleMaximize, onClose, onPopOut }: PanelProps) {
  return (
    <GitPanel root={root} maximized={maximized || popOut} onToggleMaximize={onToggleMaximize} onClose={onClose} onPopOut={onPopOut} />
  );
}
