import { useEffect, type ComponentType } from 'react';
import { CloseIcon } from '../kit/icons';
import { settingsView } from '../panels/hooks';
import { FONT_SIZE_MAX, FONT_SIZE_MIN, SETTINGS_SECTIONS, store, useStore, type SettingsSection } from '../state/store';
import { THEMES } from '../themes/themes';

function Heading({ title, text }: { title: string; text: string }) {
  return (
    <header className="settings-heading">
      <h3>{title}</h3>
      <p>{text}</p>
    </header>
  );
}

function Appearance() {
  const themeName = useStore((s) => s.app.themeName);
  const fontSize = useStore((s) => s.ui.fontSize);
  return (
    <>
      <Heading title="Appearance" text="Customize the look and feel of your workspace" />
      <div className="settings-field">
        <div className="settings-label">Theme</div>
        <div className="theme-cards">
          {THEMES.map((theme) => (
            <button
              key={theme.name}
              type="button"
              className={`theme-card${theme.name === themeName ? ' active' : ''}`}
              aria-pressed={theme.name === themeName}
              onClick={() => store.setTheme(theme.name)}
            >
              <span className="theme-card-swatch" style={{ background: theme.swatch }}>
                <span style={{ background: theme.vars['--accent'] }} />
              </span>
              <span>{theme.label}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="settings-field">
        <div className="settings-label">
          Terminal Font Size <span className="settings-value">{fontSize}px</span>
        </div>
        <input
          type="range"
          min={FONT_SIZE_MIN}
          max={FONT_SIZE_MAX}
          step={1}
          value={fontSize}
          aria-label="Terminal Font Size"
          onChange={(event) => store.setFontSize(Number(event.target.value))}
        />
        <div className="range-ends">
          <span>9px</span>
          <span>24px</span>
        </div>
      </div>
    </>
  );
}

function Notifications() {
  const enabled = useStore((s) => s.app.soundNotificationsEnabled);
  return (
    <>
      <Heading title="Notifications" text="Control how you're notified about events" />
      <label className="settings-check">
        <input type="checkbox" checked={enabled} onChange={(event) => store.setSound(event.target.checked)} />
        <span>
          <span className="settings-label">Sound Notifications</span>
          <span className="settings-hint">Play a sound when tasks complete</span>
        </span>
      </label>
    </>
  );
}

function General() {
  return (
    <>
      <Heading title="General" text="General application settings" />
      <p className="settings-hint">More settings coming soon</p>
    </>
  );
}

const OWN: Partial<Record<SettingsSection, ComponentType>> = { Appearance, Notifications, General };

// Every section with a view: the frame's own and those panels bring.
const SECTIONS = SETTINGS_SECTIONS.flatMap((name) => {
  const View = OWN[name] ?? settingsView(name);
  return View ? [{ name, View }] : [];
});

export function SettingsDialog() {
  const section = useStore((s) => s.ui.settingsSection);
  const Current = SECTIONS.find(({ name }) => name === section)?.View;
  const close = () => store.setUi({ settingsOpen: false });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') store.setUi({ settingsOpen: false });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  return (
    <div className="overlay" onMouseDown={(event) => event.target === event.currentTarget && close()} onContextMenu={(e) => e.preventDefault()}>
      <div className="dialog settings" role="dialog" aria-modal="true" aria-labelledby="settings-title">
        <header className="dialog-head">
          <h2 id="settings-title">Settings</h2>
          <button type="button" className="icon-button" aria-label="Close settings" title="Close settings" onClick={close}>
            <CloseIcon />
          </button>
        </header>
        <div className="settings-layout">
          <nav className="settings-nav" aria-label="Settings sections">
            {SECTIONS.map(({ name }) => (
              <button
                key={name}
                type="button"
                className={name === section ? 'active' : ''}
                aria-current={name === section ? 'page' : undefined}
                onClick={() => store.setUi({ settingsSection: name })}
              >
                {name}
              </button>
            ))}
          </nav>
          <div className="settings-content">
            {Current && <Current />}
          </div>
        </div>
      </div>
    </div>
  );
}
