// The ten colour themes: interface variables for the frame and colours for the terminal widget.
import type { ITheme } from '@xterm/xterm';

export interface Theme {
  name: string;
  label: string;
  swatch: string;
  // Light themes switch the browser's own controls (scroll bars, form fields) to their light look.
  light?: boolean;
  vars: Record<string, string>;
  terminal: ITheme;
}

export const THEME_VARS = [
  '--bg-app',
  '--bg-sidebar',
  '--bg-panel',
  '--bg-panel-elevated',
  '--bg-tab',
  '--bg-tab-active',
  '--bg-hover',
  '--border',
  '--border-strong',
  '--text-primary',
  '--text-secondary',
  '--text-muted',
  '--accent',
  '--accent-strong',
  '--accent-soft',
  '--accent-contrast',
  '--danger',
  '--success',
  '--shadow',
] as const;

export const TERMINAL_KEYS = [
  'background',
  'foreground',
  'cursor',
  'cursorAccent',
  'selectionBackground',
  'black',
  'red',
  'green',
  'yellow',
  'blue',
  'magenta',
  'cyan',
  'white',
  'brightBlack',
  'brightRed',
  'brightGreen',
  'brightYellow',
  'brightBlue',
  'brightMagenta',
  'brightCyan',
  'brightWhite',
] as const;

// Positional tables keep each palette on a few lines; the order is that of THEME_VARS and TERMINAL_KEYS.
function make(
  name: string,
  label: string,
  vars: readonly string[],
  terminal: readonly string[],
  light = false,
): Theme {
  if (vars.length !== THEME_VARS.length || terminal.length !== TERMINAL_KEYS.length) {
    throw new Error(`theme ${name} is incomplete`);
  }
  const theme: Theme = {
    name,
    label,
    swatch: vars[0],
    vars: Object.fromEntries(THEME_VARS.map((key, i) => [key, vars[i]])),
    terminal: Object.fromEntries(TERMINAL_KEYS.map((key, i) => [key, terminal[i]])) as ITheme,
  };
  if (light) theme.light = true;
  return theme;
}

const midnight = make(
  'midnight',
  'Midnight',
  [
    '#0b0d10', '#0e1115', '#101418', '#161b21', '#141a20', '#1c232b', '#1a2128', '#1f262e', '#2a3340',
    '#e6edf3', '#9aa4b2', '#6b7280',
    '#7c9cff', '#a8b8ff', 'rgba(124, 156, 255, 0.16)', '#0b0d10',
    '#ff6b6b', '#4ade80', '0 10px 28px rgba(0, 0, 0, 0.45)',
  ],
  [
    '#0b0d10', '#e6edf3', '#a8b8ff', '#0b0d10', 'rgba(124, 156, 255, 0.35)',
    '#1f262e', '#ff6b6b', '#4ade80', '#facc15', '#7c9cff', '#c084fc', '#22d3ee', '#e6edf3',
    '#3b4350', '#ff8585', '#86efac', '#fde047', '#a8b8ff', '#d8b4fe', '#67e8f9', '#ffffff',
  ],
);

const paper = make(
  'paper',
  'Paper',
  [
    '#f5f6f8', '#eceef2', '#ffffff', '#ffffff', '#eef0f4', '#ffffff', '#e6e9ef', '#dde1e8', '#c6ccd6',
    '#1a1f29', '#4a5365', '#7a8394',
    '#3b62ff', '#2446d6', 'rgba(59, 98, 255, 0.12)', '#ffffff',
    '#d93b3b', '#1f9d55', '0 10px 28px rgba(20, 28, 45, 0.14)',
  ],
  [
    '#ffffff', '#1a1f29', '#3b62ff', '#ffffff', 'rgba(59, 98, 255, 0.22)',
    '#1a1f29', '#d93b3b', '#1f9d55', '#a87a00', '#3b62ff', '#a133c7', '#0e8fa8', '#c6ccd6',
    '#6b7385', '#f05252', '#2fb96b', '#c99400', '#5b7cff', '#bb55de', '#13a8c4', '#e6e9ef',
  ],
  true,
);

const navy = make(
  'navy',
  'Navy',
  [
    '#0a1a3a', '#0c1f45', '#10254f', '#152e5e', '#122a58', '#1a3668', '#183262', '#1c3566', '#284781',
    '#e8edff', '#a4b3d9', '#7284ad',
    '#7aa9ff', '#a9c4ff', 'rgba(122, 169, 255, 0.18)', '#0a1a3a',
    '#ff7a85', '#5ee0a0', '0 10px 28px rgba(2, 8, 24, 0.55)',
  ],
  [
    '#0a1a3a', '#e8edff', '#a9c4ff', '#0a1a3a', 'rgba(122, 169, 255, 0.35)',
    '#1c3566', '#ff7a85', '#5ee0a0', '#ffd66b', '#7aa9ff', '#c39bff', '#5cd6f0', '#e8edff',
    '#3d5488', '#ff9aa2', '#8cf0bd', '#ffe499', '#a9c4ff', '#d9bfff', '#8fe6f7', '#ffffff',
  ],
);

const graphite = make(
  'graphite',
  'Graphite',
  [
    '#2a2e35', '#25292f', '#30353d', '#383e47', '#33383f', '#3d434c', '#3a4048', '#41474f', '#525a65',
    '#eef0f3', '#b1b7c0', '#878e99',
    '#9bb4ff', '#c2d2ff', 'rgba(155, 180, 255, 0.18)', '#1d2026',
    '#ff7b7b', '#6bdc95', '0 10px 28px rgba(0, 0, 0, 0.4)',
  ],
  [
    '#2a2e35', '#eef0f3', '#c2d2ff', '#2a2e35', 'rgba(155, 180, 255, 0.32)',
    '#41474f', '#ff7b7b', '#6bdc95', '#f2cf63', '#9bb4ff', '#c99cf5', '#5fd3e6', '#dfe2e7',
    '#636b77', '#ff9a9a', '#94ebb4', '#f7dd8c', '#c2d2ff', '#dcbcfa', '#8ce3f0', '#ffffff',
  ],
);

const orange = make(
  'orange',
  'Orange',
  [
    '#1a0f08', '#1e1209', '#24170b', '#2e1e10', '#2a1b0e', '#362414', '#332212', '#3a2615', '#4f341d',
    '#fef3e8', '#d9b899', '#a3805f',
    '#ff9d5c', '#ffb885', 'rgba(255, 157, 92, 0.16)', '#1a0f08',
    '#ff6b5c', '#8fd96b', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#1a0f08', '#fef3e8', '#ffb885', '#1a0f08', 'rgba(255, 157, 92, 0.32)',
    '#3a2615', '#ff6b5c', '#8fd96b', '#ffcc5c', '#7fa8ff', '#e08fd1', '#5cd6c4', '#fef3e8',
    '#6b4a30', '#ff8d80', '#b0eb94', '#ffdd8a', '#a6c2ff', '#eeb0e2', '#8ae6d8', '#ffffff',
  ],
);

const red = make(
  'red',
  'Red',
  [
    '#1a0808', '#1e0a0a', '#240d0d', '#2e1212', '#2a1010', '#381616', '#341414', '#3c1818', '#552222',
    '#ffebeb', '#d9a6a6', '#a37272',
    '#ff5c5c', '#ff8585', 'rgba(255, 92, 92, 0.16)', '#1a0808',
    '#ff4d6a', '#6bd98f', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#1a0808', '#ffebeb', '#ff8585', '#1a0808', 'rgba(255, 92, 92, 0.32)',
    '#3c1818', '#ff5c5c', '#6bd98f', '#ffc857', '#7fa0ff', '#f07acb', '#5cd0d6', '#ffebeb',
    '#6e3434', '#ff8585', '#94ebae', '#ffd98a', '#a6bcff', '#f7a3dc', '#8ae2e6', '#ffffff',
  ],
);

const green = make(
  'green',
  'Green',
  [
    '#08120a', '#0a150c', '#0d1a0f', '#122314', '#102012', '#172b1a', '#152818', '#1a301d', '#264429',
    '#ebfff0', '#a3d1ae', '#6f9a79',
    '#5cff85', '#85ffaa', 'rgba(92, 255, 133, 0.14)', '#08120a',
    '#ff6b6b', '#5cff85', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#08120a', '#ebfff0', '#85ffaa', '#08120a', 'rgba(92, 255, 133, 0.28)',
    '#1a301d', '#ff6b6b', '#5cff85', '#e6e65c', '#6bb4ff', '#d18cff', '#5ce6d6', '#ebfff0',
    '#3b5a40', '#ff8f8f', '#85ffaa', '#f0f08a', '#99cbff', '#e0b0ff', '#8af0e4', '#ffffff',
  ],
);

const purple = make(
  'purple',
  'Purple',
  [
    '#1a0d1f', '#1e1024', '#24142a', '#2e1a36', '#2a1731', '#372040', '#331d3b', '#3b2245', '#52305f',
    '#f3ebff', '#c5afd9', '#9178a8',
    '#b77dff', '#d4a8ff', 'rgba(183, 125, 255, 0.18)', '#1a0d1f',
    '#ff6b8a', '#6be0a0', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#1a0d1f', '#f3ebff', '#d4a8ff', '#1a0d1f', 'rgba(183, 125, 255, 0.34)',
    '#3b2245', '#ff6b8a', '#6be0a0', '#ffd36b', '#8ca4ff', '#b77dff', '#5cd6e6', '#f3ebff',
    '#654476', '#ff90a8', '#94edbd', '#ffe199', '#b0c1ff', '#d4a8ff', '#8ae4f0', '#ffffff',
  ],
);

const ember = make(
  'ember',
  'Ember',
  [
    '#1f1f1f', '#1a1a1a', '#252525', '#2d2d2d', '#292929', '#343434', '#303030', '#363636', '#474747',
    '#e8e8e8', '#b0b0b0', '#808080',
    '#ff8c42', '#ffaa70', 'rgba(255, 140, 66, 0.16)', '#1f1f1f',
    '#f25c54', '#7ccf6b', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#1f1f1f', '#e8e8e8', '#ffaa70', '#1f1f1f', 'rgba(255, 140, 66, 0.3)',
    '#363636', '#f25c54', '#7ccf6b', '#f2c14e', '#6fa3ef', '#d488d9', '#5cc8c8', '#e8e8e8',
    '#5c5c5c', '#ff807a', '#a0e094', '#f7d47f', '#97bdf5', '#e3aee6', '#88dada', '#ffffff',
  ],
);

const twilight = make(
  'twilight',
  'Twilight',
  [
    '#1a0f1a', '#1e111f', '#241628', '#2d1c32', '#29192e', '#35223b', '#312037', '#39253f', '#4f3457',
    '#f0e6f5', '#c2aece', '#8f7a9b',
    '#9d7dff', '#bfa8ff', 'rgba(157, 125, 255, 0.18)', '#1a0f1a',
    '#ff6f91', '#6ddba2', '0 10px 28px rgba(0, 0, 0, 0.5)',
  ],
  [
    '#1a0f1a', '#f0e6f5', '#bfa8ff', '#1a0f1a', 'rgba(157, 125, 255, 0.34)',
    '#39253f', '#ff6f91', '#6ddba2', '#ffcb77', '#9d7dff', '#e17fd0', '#6fd3e0', '#f0e6f5',
    '#63496c', '#ff93ad', '#98eabf', '#ffdca1', '#bfa8ff', '#eda8e0', '#9ae3ec', '#ffffff',
  ],
);

export const THEMES: readonly Theme[] = [
  midnight,
  paper,
  navy,
  graphite,
  orange,
  red,
  green,
  purple,
  ember,
  twilight,
];

export const DEFAULT_THEME_NAME = 'midnight';

export function themeByName(name: string | undefined): Theme {
  return THEMES.find((theme) => theme.name === name) ?? midnight;
}

export function terminalTheme(name: string | undefined): ITheme {
  return themeByName(name).terminal;
}
