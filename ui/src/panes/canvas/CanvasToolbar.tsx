// The canvas's own toolbar: the name and the agent count, the add button and its picker, the zoom controls,
// and the frame's panel toggles.
import { useCallback, useRef } from 'react';

import { AGENTS, shortName, type AgentDefinition } from '../../agents/catalogue';
import { useDismiss } from '../../hooks/useDismiss';
import { PANELS, type PanelId } from '../../panels/registry';
import { isPanelOpenIn, store, useStore } from '../../state/store';
import { PlusIcon } from '../../kit/icons';
import { FitIcon } from './icons';
import { ZOOM_MAX, ZOOM_MIN } from './logic/geometry';

// The toggles by the names the canvas shows them under, in its order.
const TOGGLES: ReadonlyArray<{ title: string; panel: PanelId | null }> = [
  { title: 'Browser', panel: 'browser' },
  { title: 'Preview', panel: 'preview' },
  { title: 'Git', panel: 'git' },
  { title: 'Tasks', panel: 'tasks' },
  { title: 'Skills', panel: 'skills' },
  { title: 'Memory', panel: 'memory' },
  { title: 'Voice', panel: 'voice' },
  { title: 'Sounds', panel: null },
];
const KNOWN = new Set(PANELS.map((entry) => entry.id));

function Toggles() {
  const flags = useStore((s) =>
    TOGGLES.map((t) => ((t.panel ? KNOWN.has(t.panel) && isPanelOpenIn(s, t.panel) : s.app.soundNotificationsEnabled) ? '1' : '0')).join(''),
  );
  return (
    <div className="canvas-toggles" role="group" aria-label="Panels">
      {TOGGLES.map((toggle, index) => {
        const pressed = flags[index] === '1';
        return (
          <button
            key={toggle.title}
            type="button"
            className={`tool-button toggle${pressed ? ' pressed' : ''}`}
            title={toggle.title}
            aria-pressed={pressed}
            onClick={() => (toggle.panel ? store.togglePanel(toggle.panel) : store.setSound(!pressed))}
          >
            {toggle.title}
          </button>
        );
      })}
    </div>
  );
}

export interface CanvasToolbarProps {
  name: string;
  cwd: string;
  agents: number;
  zoom: number;
  pickerOpen: boolean;
  onTogglePicker(): void;
  onClosePicker(): void;
  onPick(agent: AgentDefinition): void;
  onZoom(direction: 1 | -1): void;
  onResetZoom(): void;
  onFit(): void;
}

export function CanvasToolbar(props: CanvasToolbarProps) {
  const { name, cwd, agents, zoom, pickerOpen, onTogglePicker, onClosePicker, onPick, onZoom, onResetZoom, onFit } = props;
  const pickerRef = useRef<HTMLDivElement>(null);
  useDismiss(pickerOpen, pickerRef, useCallback(() => onClosePicker(), [onClosePicker]));
  return (
    <div className="toolbar canvas-toolbar" role="toolbar" aria-label="Canvas toolbar" onContextMenu={(event) => event.preventDefault()}>
      <div className="toolbar-title">
        <span className="toolbar-name" title={`${name}\n${cwd}`}>
          {name}
        </span>
        <span className="toolbar-count">
          {agents} agent{agents === 1 ? '' : 's'}
        </span>
      </div>
      <div className="popover-anchor canvas-picker-anchor" ref={pickerRef}>
        <button type="button" className="canvas-add" title="Add an agent" aria-label="Add an agent" aria-expanded={pickerOpen} onClick={onTogglePicker}>
          <PlusIcon size={16} />
        </button>
        {pickerOpen && (
          <div className="agent-menu-popover canvas-picker" role="menu" aria-label="Add an agent">
            {AGENTS.map((agent) => (
              <button key={agent.kind} type="button" role="menuitem" className="agent-menu-item canvas-picker-item" onClick={() => onPick(agent)}>
                <img src={`/agents/${agent.kind}.png`} alt="" width={22} height={22} />
                <span className="canvas-picker-text">
                  <span className="canvas-picker-name">{shortName(agent)}</span>
                  <span className="canvas-picker-description">{agent.description}</span>
                </span>
              </button>
            ))}
          </div>
        )}
      </div>
      <div className="toolbar-group font-group" role="group" aria-label="Zoom">
        <button type="button" className="tool-button" title="Zoom out" disabled={zoom <= ZOOM_MIN} onClick={() => onZoom(-1)}>
          −
        </button>
        <button type="button" className="tool-button font-value" title="Reset zoom" onClick={onResetZoom}>
          {Math.round(zoom * 100)}%
        </button>
        <button type="button" className="tool-button" title="Zoom in" disabled={zoom >= ZOOM_MAX} onClick={() => onZoom(1)}>
          +
        </button>
      </div>
      <button type="button" className="tool-button canvas-fit" title="Fit all cards" aria-label="Fit all cards" onClick={onFit}>
        <FitIcon />
      </button>
      <div className="toolbar-spacer" />
      <Toggles />
    </div>
  );
}
