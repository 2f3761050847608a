// The memory page until the memory panel lands.
import { CloseIcon } from '../../frame/icons';
import type { PanelProps } from '../registry';

export default function MemoryPlaceholder({ title, onClose }: PanelProps) {
  return (
    <div className="dialog memory-page" role="dialog" aria-modal="true" aria-labelledby="memory-title">
      <header className="dialog-head">
        <h2 id="memory-title">{title}</h2>
        <button type="button" className="icon-button" aria-label="Close memory page" onClick={onClose}>
          <CloseIcon />
        </button>
      </header>
      <p className="settings-hint">The memory vault arrives in a later release.</p>
    </div>
  );
}
