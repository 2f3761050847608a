// "Add agents to canvas": how many of each agent to start, and the command of custom ones.
import { useEffect, useRef, useState } from 'react';

import { AGENTS, shortName } from '../../agents/catalogue';
import type { AgentKind } from '../../state/types';
import { canAdd, noCounts, summary, totalOf, type Counts } from './logic/adding';

export interface AddAgentsDialogProps {
  initial?: Partial<Counts>;
  onAdd(counts: Counts, customCommand: string): void;
  onCancel(): void;
}

export function AddAgentsDialog({ initial, onAdd, onCancel }: AddAgentsDialogProps) {
  const [counts, setCounts] = useState<Counts>({ ...noCounts(), ...initial });
  const [command, setCommand] = useState('');
  const total = totalOf(counts);
  const ready = canAdd(counts, command);
  const dialogRef = useRef<HTMLDivElement>(null);
  const step = (kind: AgentKind, by: number) => setCounts((c) => ({ ...c, [kind]: Math.max(0, c[kind] + by) }));

  useEffect(() => {
    dialogRef.current?.querySelector<HTMLElement>('input, button.stepper-plus')?.focus();
  }, []);

  return (
    <div
      className="overlay canvas-dialog-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div
        ref={dialogRef}
        className="dialog canvas-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="canvas-dialog-title"
        onKeyDown={(event) => {
          if (event.key === 'Escape') {
            event.stopPropagation();
            onCancel();
          }
        }}
      >
        <h2 id="canvas-dialog-title">Add agents to canvas</h2>
        <p className="canvas-dialog-text">Choose how many of each agent to spawn.</p>
        <ul className="canvas-dialog-rows">
          {AGENTS.map((agent) => {
            const name = shortName(agent);
            return (
              <li key={agent.kind} className={counts[agent.kind] > 0 ? 'chosen' : undefined}>
                <img className="canvas-dialog-icon" src={`/agents/${agent.kind}.png`} alt="" />
                <span className="canvas-dialog-name" title={agent.description}>
                  {name}
                </span>
                <span className="stepper" role="group" aria-label={`${name} count`}>
                  <button type="button" title={`One ${name} less`} aria-label={`Fewer ${name}`} disabled={counts[agent.kind] === 0} onClick={() => step(agent.kind, -1)}>
                    −
                  </button>
                  <span className="stepper-value" aria-live="polite">
                    {counts[agent.kind]}
                  </span>
                  <button type="button" className="stepper-plus" title={`One ${name} more`} aria-label={`More ${name}`} onClick={() => step(agent.kind, 1)}>
                    +
                  </button>
                </span>
              </li>
            );
          })}
        </ul>
        {counts.custom > 0 && (
          <label className="canvas-dialog-custom">
            <span>Custom agent command</span>
            <input
              className="text-input"
              placeholder="opencode"
              value={command}
              autoFocus
              onChange={(event) => setCommand(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && ready) onAdd(counts, command);
              }}
            />
          </label>
        )}
        <div className="canvas-dialog-foot">
          <span className="canvas-dialog-summary">
            {summary(total)}
            {total > 0 && !ready ? ' · enter the custom command' : ''}
          </span>
          <div className="dialog-actions">
            <button type="button" className="button" onClick={onCancel}>
              Cancel
            </button>
            <button type="button" className="button primary" disabled={!ready} onClick={() => onAdd(counts, command)}>
              Add {total}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
