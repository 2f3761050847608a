// The settings dialog's "Skills" section: the same library as the panel, with a form of its own.
import { useState } from 'react';
import { idSuffix } from '../../agents/catalogue';
import { Icon, TrashIcon } from '../../kit/icons';
import { byUpdatedAt, skillReady } from '../../logic/skills';
import { store, useStore } from '../../state/store';
import type { Skill } from '../../state/types';
import './skills.css';

interface Form {
  editingId: string | null;
  name: string;
  description: string;
  instructions: string;
}

export function SkillsSettings() {
  const skills = useStore((s) => s.app.skills);
  const [form, setForm] = useState<Form | null>(null);
  const sorted = byUpdatedAt(skills);

  const edit = (skill: Skill) => setForm({ editingId: skill.id, name: skill.name, description: skill.description, instructions: skill.instructions });
  const submit = () => {
    if (!form || !skillReady(form)) return;
    const now = Date.now();
    const fields = { name: form.name.trim(), description: form.description.trim(), instructions: form.instructions.trim() };
    const editing = form.editingId ? skills.find((skill) => skill.id === form.editingId) : undefined;
    store.saveSkill(editing ? { ...editing, ...fields, updatedAt: now } : { id: `skill-${idSuffix(now)}`, ...fields, createdAt: now, updatedAt: now });
    setForm(null);
  };
  const remove = (skill: Skill) => {
    store.deleteSkill(skill.id);
    if (form?.editingId === skill.id) setForm(null);
  };

  return (
    <>
      <header className="settings-heading skills-settings-heading">
        <div>
          <h3>Skills</h3>
          <p>Create and manage custom agent skills</p>
        </div>
        {!form && (
          <button type="button" className="button primary" onClick={() => setForm({ editingId: null, name: '', description: '', instructions: '' })}>
            New Skill
          </button>
        )}
      </header>
      {form && (
        <form
          className="skills-settings-form"
          aria-label={form.editingId ? 'Edit skill' : 'New skill'}
          onSubmit={(event) => {
            event.preventDefault();
            submit();
          }}
        >
          <input className="text-input" placeholder="Skill name" aria-label="Skill name" value={form.name} autoFocus onChange={(e) => setForm({ ...form, name: e.target.value })} />
          <input
            className="text-input"
            placeholder="Description (optional)"
            aria-label="Description (optional)"
            value={form.description}
            onChange={(e) => setForm({ ...form, description: e.target.value })}
          />
          <textarea
            className="text-input skills-settings-instructions"
            rows={6}
            placeholder="Instructions for the agent..."
            aria-label="Instructions for the agent"
            value={form.instructions}
            onChange={(e) => setForm({ ...form, instructions: e.target.value })}
          />
          <div className="skills-settings-actions">
            <button type="button" className="button" onClick={() => setForm(null)}>
              Cancel
            </button>
            <button type="submit" className="button primary" disabled={!skillReady(form)}>
              {form.editingId ? 'Update' : 'Create'}
            </button>
          </div>
        </form>
      )}
      {sorted.length === 0 ? (
        <div className="skills-settings-empty">
          <p className="settings-label">No skills created yet</p>
          <p className="settings-hint">Create a skill to teach agents custom behaviors</p>
        </div>
      ) : (
        <ul className="skills-settings-list" aria-label="Skills">
          {sorted.map((skill) => (
            <li key={skill.id} className={form?.editingId === skill.id ? 'editing' : undefined}>
              <div className="skills-settings-text">
                <span className="skills-settings-name">{skill.name}</span>
                {skill.description && <span className="settings-hint">{skill.description}</span>}
              </div>
              <button type="button" className="icon-button" title="Edit skill" aria-label="Edit skill" onClick={() => edit(skill)}>
                <Icon size={13} strokeWidth={1.5}>
                  <path d="M10.5 2.5l3 3-8 8H2.5v-3z" />
                </Icon>
              </button>
              <button type="button" className="icon-button danger" title="Delete skill" aria-label="Delete skill" onClick={() => remove(skill)}>
                <TrashIcon size={13} strokeWidth={1.5} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </>
  );
}
