// The skills library: reusable instructions for agents, shared by every workspace. A skill goes into a pane
// by dragging its card onto the pane or with "Active"; either way it is inserted, not submitted.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { idSuffix } from '../../agents/catalogue';
import { byUpdatedAt, cardDescription, skillReady } from '../../logic/skills';
import { store, useStore } from '../../state/store';
import type { Skill } from '../../state/types';
import { Icon, PlusIcon, TrashIcon } from '../../kit/icons';
import { PanelHeader } from '../PanelHeader';
import type { PanelProps } from '../registry';
import { GHOST_OFFSET, paneAt } from './drop';
import './skills.css';

interface Draft {
  name: string;
  description: string;
  instructions: string;
}

const EMPTY: Draft = { name: '', description: '', instructions: '' };

interface Drag {
  skillId: string;
  name: string;
  x: number;
  y: number;
  pointerId: number;
  moved: boolean;
}

function SkillIcon() {
  return (
    <Icon size={14} strokeWidth={1.5}>
      <path d="M8 1.8l1.7 3.6 3.9.5-2.9 2.7.8 3.9L8 10.6l-3.5 1.9.8-3.9-2.9-2.7 3.9-.5z" />
    </Icon>
  );
}

function Glyph({ d }: { d: string }) {
  return (
    <Icon size={13} strokeWidth={1.5}>
      <path d={d} />
    </Icon>
  );
}

const EDIT = 'M10.5 2.5l3 3-8 8H2.5v-3z';
const SEND = 'M2.5 8h9M8.5 4.5L12 8l-3.5 3.5';

// The pane a release would drop on shows the same highlight as a file drag over it.
const DROP_MARK = 'data-drop-active';

function markTarget(target: { terminalId: string } | null): void {
  for (const element of document.querySelectorAll(`[${DROP_MARK}]`)) {
    if (element.getAttribute('data-terminal-id') !== target?.terminalId) element.removeAttribute(DROP_MARK);
  }
  if (target) document.querySelector(`[data-terminal-id="${CSS.escape(target.terminalId)}"]`)?.setAttribute(DROP_MARK, 'true');
}

export default function SkillsPanel({ title, workspaceId, activePaneId, onClose }: PanelProps) {
  const skills = useStore((s) => s.app.skills);
  const [composerOpen, setComposerOpen] = useState(false);
  const [editingId, setEditingId] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft>(EMPTY);
  const [drag, setDrag] = useState<Drag | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);

  const ready = skillReady(draft);
  const sorted = byUpdatedAt(skills);

  useEffect(() => {
    if (composerOpen) nameRef.current?.focus();
  }, [composerOpen, editingId]);

  const closeComposer = () => {
    setComposerOpen(false);
    setEditingId(null);
    setDraft(EMPTY);
  };
  const openNew = () => {
    setEditingId(null);
    setDraft(EMPTY);
    setComposerOpen(true);
  };
  const openEdit = (skill: Skill) => {
    setEditingId(skill.id);
    setDraft({ name: skill.name, description: skill.description, instructions: skill.instructions });
    setComposerOpen(true);
  };
  const save = () => {
    if (!ready) return;
    const now = Date.now();
    const fields = { name: draft.name.trim(), description: draft.description.trim(), instructions: draft.instructions.trim() };
    const editing = editingId ? skills.find((skill) => skill.id === editingId) : undefined;
    store.saveSkill(editing ? { ...editing, ...fields, updatedAt: now } : { id: `skill-${idSuffix(now)}`, ...fields, createdAt: now, updatedAt: now });
    closeComposer();
  };
  const remove = (skill: Skill) => {
    store.deleteSkill(skill.id);
    if (editingId === skill.id) closeComposer();
  };
  const sendToActive = (skill: Skill) => {
    if (workspaceId && activePaneId) store.applySkill(workspaceId, activePaneId, skill.id);
  };

  // ---- dragging a card onto a pane ----

  const onPointerDown = (event: ReactPointerEvent<HTMLElement>, skill: Skill) => {
    if (event.button !== 0 || (event.target as Element).closest('button')) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture(event.pointerId);
    setDrag({ skillId: skill.id, name: skill.name, x: event.clientX, y: event.clientY, pointerId: event.pointerId, moved: false });
  };
  const onPointerMove = (event: ReactPointerEvent<HTMLElement>) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    setDrag({ ...drag, x: event.clientX, y: event.clientY, moved: true });
    markTarget(paneAt(document, event.clientX, event.clientY));
  };
  const endDrag = (event: ReactPointerEvent<HTMLElement>) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    setDrag(null);
    markTarget(null);
    const pane = paneAt(document, event.clientX, event.clientY);
    if (pane) store.applySkill(pane.workspaceId, pane.terminalId, drag.skillId);
  };

  return (
    <div className={`panel skills-panel${drag?.moved ? ' dragging' : ''}`}>
      <PanelHeader title={title} name="skills" onClose={onClose} />
      <div className="panel-body">
        <section className="skills-new" aria-label="New skill">
          <h3 className="panel-section-title">
            New skill
            {composerOpen ? (
              <button type="button" className="panel-chip" title="Cancel skill draft" onClick={closeComposer}>
                Cancel
              </button>
            ) : (
              <button type="button" className="panel-chip" title="Create new skill" onClick={openNew}>
                <PlusIcon size={13} strokeWidth={1.5} />
                New
              </button>
            )}
          </h3>
          {composerOpen && (
            <form
              className="panel-card skills-composer"
              aria-label={editingId ? 'Edit Skill' : 'Create Skill'}
              onSubmit={(event) => {
                event.preventDefault();
                save();
              }}
            >
              <div className="skills-composer-head">
                <span>{editingId ? 'Edit Skill' : 'Create Skill'}</span>
                <span className={`panel-badge${ready ? ' success' : ''}`}>{ready ? 'Ready' : 'Draft'}</span>
              </div>
              <label className="panel-field-label" htmlFor="skill-name">
                Name
              </label>
              <input
                id="skill-name"
                ref={nameRef}
                className="panel-input"
                placeholder="frontend-design"
                value={draft.name}
                onChange={(event) => setDraft({ ...draft, name: event.target.value })}
              />
              <label className="panel-field-label" htmlFor="skill-description">
                Description
              </label>
              <input
                id="skill-description"
                className="panel-input"
                placeholder="Short summary shown in the stack"
                value={draft.description}
                onChange={(event) => setDraft({ ...draft, description: event.target.value })}
              />
              <label className="panel-field-label" htmlFor="skill-instructions">
                Instructions
              </label>
              <textarea
                id="skill-instructions"
                className="panel-textarea"
                rows={6}
                placeholder="What should the agent do when this skill is used?"
                value={draft.instructions}
                onChange={(event) => setDraft({ ...draft, instructions: event.target.value })}
              />
              <button type="submit" className="button primary skills-save" disabled={!ready}>
                {editingId ? 'Save changes' : 'Save skill'}
              </button>
            </form>
          )}
        </section>
        <section className="skills-library" aria-label="Library">
          <h3 className="panel-section-title">
            Library <small>Saved skills</small>
          </h3>
          {sorted.length === 0 ? (
            <div className="panel-empty">
              <p className="panel-empty-title">No skills yet</p>
              <p>Save instructions you give agents often with "New". Then drag a skill onto any terminal, or send it to the active one.</p>
            </div>
          ) : (
            <ul className="panel-list">
              {sorted.map((skill) => (
                <li
                  key={skill.id}
                  className={`panel-card skills-card${drag?.skillId === skill.id ? ' lifted' : ''}${editingId === skill.id ? ' editing' : ''}`}
                  data-skill-id={skill.id}
                  onPointerDown={(event) => onPointerDown(event, skill)}
                  onPointerMove={onPointerMove}
                  onPointerUp={endDrag}
                  onPointerCancel={endDrag}
                >
                  <div className="skills-card-head">
                    <span className="skills-card-icon">
                      <SkillIcon />
                    </span>
                    <span className="skills-card-name" title={skill.name}>
                      {skill.name}
                    </span>
                  </div>
                  <p className="panel-card-text skills-card-text">{cardDescription(skill)}</p>
                  <div className="panel-card-actions">
                    <span className="skills-card-hint">Drag to terminal</span>
                    <button type="button" className="panel-chip" title="Send skill to active terminal" disabled={!activePaneId} onClick={() => sendToActive(skill)}>
                      <Glyph d={SEND} />
                      Active
                    </button>
                    <button type="button" className="icon-button" title="Edit skill" aria-label="Edit skill" onClick={() => openEdit(skill)}>
                      <Glyph d={EDIT} />
                    </button>
                    <button type="button" className="icon-button danger" title="Delete skill" aria-label="Delete skill" onClick={() => remove(skill)}>
                      <TrashIcon size={13} strokeWidth={1.5} />
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          )}
        </section>
      </div>
      {drag?.moved && (
        <div className="skills-ghost" style={{ left: drag.x + GHOST_OFFSET, top: drag.y + GHOST_OFFSET }} aria-hidden="true">
          <SkillIcon />
          <span>{drag.name}</span>
        </div>
      )}
    </div>
  );
}
