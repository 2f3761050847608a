// The one header of a panel: its title, what the panel adds beside it and before the controls, then the
// window controls the frame offers ("Open in new window", maximize or restore, close). A control shows only
// when its handler is given, so a pop-out window and a panel that cannot be maximized leave theirs out.
import type { ReactNode } from 'react';
import { CloseIcon, MaximizeIcon, PopOutIcon, RestoreIcon } from '../kit/icons';
import './panel.css';

export interface PanelControlsProps {
  // Names the controls: "Close <name>", "Maximize <name>", "Restore <name>".
  name: string;
  maximized?: boolean;
  onPopOut?(): void;
  onToggleMaximize?(): void;
  onClose?(): void;
}

export interface PanelHeaderProps extends PanelControlsProps {
  // A text in the panels' title style, or a block that brings its own.
  title: ReactNode;
  className?: string;
  // Beside the title.
  children?: ReactNode;
  // At the right end, before the controls.
  actions?: ReactNode;
}

function ControlButton({ label, onClick, children }: { label: string; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className="icon-button" title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

// Also for a panel whose controls sit in a bar of its own (the browser's address bar).
export function PanelControls({ name, maximized = false, onPopOut, onToggleMaximize, onClose }: PanelControlsProps) {
  const maximizeLabel = `${maximized ? 'Restore' : 'Maximize'} ${name}`;
  return (
    <>
      {onPopOut && (
        <ControlButton label="Open in new window" onClick={onPopOut}>
          <PopOutIcon />
        </ControlButton>
      )}
      {onToggleMaximize && (
        <ControlButton label={maximizeLabel} onClick={onToggleMaximize}>
          {maximized ? <RestoreIcon /> : <MaximizeIcon />}
        </ControlButton>
      )}
      {onClose && (
        <ControlButton label={`Close ${name}`} onClick={onClose}>
          <CloseIcon size={13} />
        </ControlButton>
      )}
    </>
  );
}

export function PanelHeader({ title, className, children, actions, ...controls }: PanelHeaderProps) {
  return (
    <header className={className ? `panel-head ${className}` : 'panel-head'}>
      {typeof title === 'string' ? <span className="panel-title">{title}</span> : title}
      {children}
      <div className="panel-head-actions">
        {actions}
        <PanelControls {...controls} />
      </div>
    </header>
  );
}
