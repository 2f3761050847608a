// The ten colour themes: interface variables for the frame and colours for the terminal widget.
import type { ITheme } from '@xterm/xterm';

export interface Theme {
  name: string;
  label: string;
  swatch: string;
  vars: Record<string, string>;
  terminal: ITheme;
}

const midnight: Theme = {
  name: 'midnight',
  label: 'Midnight',
  swatch: '#0b0d10',
  vars: {
    '--bg-app': '#0b0d10',
    '--bg-sidebar': '#0e1115',
    '--bg-panel': '#101418',
    '--bg-panel-elevated': '#161b21',
    '--bg-tab': '#141a20',
    '--bg-tab-active': '#1c232b',
    '--bg-hover': '#1a2128',
    '--border': '#1f262e',
    '--border-strong': '#2a3340',
    '--text-primary': '#e6edf3',
    '--text-secondary': '#9aa4b2',
    '--text-muted': '#6b7280',
    '--accent': '#7c9cff',
    '--accent-strong': '#a8b8ff',
    '--accent-soft': 'rgba(124, 156, 255, 0.16)',
    '--accent-contrast': '#0b0d10',
    '--danger': '#ff6b6b',
    '--success': '#4ade80',
    '--shadow': '0 10px 28px rgba(0, 0, 0, 0.45)',
  },
  terminal: {
    background: '#0b0d10',
    foreground: '#e6edf3',
    cursor: '#a8b8ff',
    cursorAccent: '#0b0d10',
    selectionBackground: 'rgba(124, 156, 255, 0.35)',
    black: '#1f262e',
    red: '#ff6b6b',
    green: '#4ade80',
    yellow: '#facc15',
    blue: '#7c9cff',
    magenta: '#c084fc',
    cyan: '#22d3ee',
    white: '#e6edf3',
    brightBlack: '#3b4350',
    brightRed: '#ff8585',
    brightGreen: '#86efac',
    brightYellow: '#fde047',
    brightBlue: '#a8b8ff',
    brightMagenta: '#d8b4fe',
    brightCyan: '#67e8f9',
    brightWhite: '#ffffff',
  },
};

// Filled in with the other nine, in table order.
export const THEMES: readonly Theme[] = [midnight];

export function themeByName(name: string | undefined): Theme {
  return THEMES.find((theme) => theme.name === name) ?? midnight;
}

export function terminalTheme(name: string | undefined): ITheme {
  return themeByName(name).terminal;
}
