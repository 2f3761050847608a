// The toolbar's "Agent" button and its menu of definitions.
import { useCallback, useEffect, useRef, useState } from 'react';

import { agentByKind, customAgent, type AgentDefinition } from '../agents/catalogue';
import { useDismiss } from '../hooks/useDismiss';
import type { AgentKind } from '../state/types';
import './panes.css';

const MENU_KINDS: readonly AgentKind[] = ['claude', 'gemini', 'codex', 'agy', 'shell'];

export interface AgentMenuProps {
  disabled: boolean;
  onOpen(def: AgentDefinition): void;
}

export function AgentMenu({ disabled, onOpen }: AgentMenuProps) {
  const [open, setOpen] = useState(false);
  const [custom, setCustom] = useState('');
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (disabled) setOpen(false);
  }, [disabled]);

  useDismiss(open, ref, useCallback(() => setOpen(false), []));

  const choose = (def: AgentDefinition) => {
    setOpen(false);
    onOpen(def);
  };
  const openCustom = () => {
    if (!custom.trim()) return;
    const def = customAgent(custom);
    setCustom('');
    choose(def);
  };

  return (
    <div className="agent-menu" ref={ref}>
      <button
        type="button"
        className="agent-menu-button"
        title="New agent pane"
        aria-haspopup="menu"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
      >
        <svg viewBox="0 0 16 16" aria-hidden="true">
          <path d="M8 3v10M3 8h10" />
        </svg>
        Agent
      </button>
      {open && (
        <div className="agent-menu-popover" role="menu" aria-label="New agent pane">
          {MENU_KINDS.map((kind) => {
            const def = agentByKind(kind);
            return (
              <div className="agent-menu-row" key={kind}>
                <button type="button" role="menuitem" className="agent-menu-item" title={def.description} onClick={() => choose(def)}>
                  <img src={`/agents/${def.kind}.png`} alt="" width={20} height={20} />
                  <span className="agent-menu-label">{def.label}</span>
                  {def.hint && <kbd className="agent-menu-hint">{def.hint}</kbd>}
                </button>
                <button
                  type="button"
                  className="agent-menu-add"
                  title={`Open ${def.label}`}
                  aria-label={`Open ${def.label}`}
                  onClick={() => choose(def)}
                >
                  +
                </button>
              </div>
            );
          })}
          <div className="agent-menu-custom">
            <div className="agent-menu-custom-head">
              <img src="/agents/custom.png" alt="" width={20} height={20} />
              <span className="agent-menu-label">Custom</span>
            </div>
            <div className="agent-menu-custom-field">
              <input
                type="text"
                placeholder="opencode"
                aria-label="Custom command"
                value={custom}
                spellCheck={false}
                onChange={(event) => setCustom(event.target.value)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') {
                    event.preventDefault();
                    openCustom();
                  }
                }}
              />
              <button type="button" disabled={!custom.trim()} onClick={openCustom}>
                Open
              </button>
            </div>
            <p className="agent-menu-note">Run any command in a new pane.</p>
          </div>
        </div>
      )}
    </div>
  );
}
