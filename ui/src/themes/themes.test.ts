import { describe, expect, it } from 'vitest';
import { THEMES, TERMINAL_KEYS, THEME_VARS, terminalTheme, themeByName } from './themes';

// The main colours every theme must honour: swatch/--bg-app, --bg-panel, --text-primary, --accent,
// terminal background and cursor.
const MAIN: [string, string, string, string, string, string, string][] = [
  ['midnight', '#0b0d10', '#101418', '#e6edf3', '#7c9cff', '#0b0d10', '#a8b8ff'],
  ['paper', '#f5f6f8', '#ffffff', '#1a1f29', '#3b62ff', '#ffffff', '#3b62ff'],
  ['navy', '#0a1a3a', '#10254f', '#e8edff', '#7aa9ff', '#0a1a3a', '#a9c4ff'],
  ['graphite', '#2a2e35', '#30353d', '#eef0f3', '#9bb4ff', '#2a2e35', '#c2d2ff'],
  ['orange', '#1a0f08', '#24170b', '#fef3e8', '#ff9d5c', '#1a0f08', '#ffb885'],
  ['red', '#1a0808', '#240d0d', '#ffebeb', '#ff5c5c', '#1a0808', '#ff8585'],
  ['green', '#08120a', '#0d1a0f', '#ebfff0', '#5cff85', '#08120a', '#85ffaa'],
  ['purple', '#1a0d1f', '#24142a', '#f3ebff', '#b77dff', '#1a0d1f', '#d4a8ff'],
  ['ember', '#1f1f1f', '#252525', '#e8e8e8', '#ff8c42', '#1f1f1f', '#ffaa70'],
  ['twilight', '#1a0f1a', '#241628', '#f0e6f5', '#9d7dff', '#1a0f1a', '#bfa8ff'],
];

describe('themes', () => {
  it('lists the ten themes in order with their main colours and complete palettes', () => {
    expect(THEMES.map((theme) => theme.name)).toEqual(MAIN.map((row) => row[0]));
    for (const [name, app, panel, text, accent, termBg, cursor] of MAIN) {
      const theme = themeByName(name);
      expect([theme.swatch, theme.vars['--bg-app'], theme.vars['--bg-panel'], theme.vars['--text-primary']]).toEqual([
        app,
        app,
        panel,
        text,
      ]);
      expect(theme.vars['--accent']).toBe(accent);
      expect([theme.terminal.background, theme.terminal.cursor]).toEqual([termBg, cursor]);
      expect(Object.keys(theme.vars).sort()).toEqual([...THEME_VARS].sort());
      for (const key of TERMINAL_KEYS) expect(theme.terminal[key], `${name}.${key}`).toBeTruthy();
    }
  });

  it.each([['unknown'], [''], [undefined]])('falls back to midnight for %s', (name) => {
    expect(themeByName(name).name).toBe('midnight');
    expect(terminalTheme(name).background).toBe('#0b0d10');
  });
});
