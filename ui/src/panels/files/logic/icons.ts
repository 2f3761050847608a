// The file icon table: a colour and an optional short label per well-known name or extension.
export interface FileIconSpec {
  color: string;
  label: string | null;
}

export const FOLDER_COLOR = '#dcb67a';
const FALLBACK: FileIconSpec = { color: '#8a93a3', label: null };

const spec = (color: string, label: string | null = null): FileIconSpec => ({ color, label });

const BY_NAME: Record<string, FileIconSpec> = {
  'package.json': spec('#8bc34a', '{}'),
  'package-lock.json': spec('#787878', '{}'),
  'tsconfig.json': spec('#3178c6', '{}'),
  'cargo.toml': spec('#ef7c2f', 'TOML'),
  'cargo.lock': spec('#787878'),
  dockerfile: spec('#2496ed', 'DK'),
  makefile: spec('#6d8086', 'MK'),
  '.gitignore': spec('#f14e32', 'GIT'),
  '.env': spec('#d7c350', 'ENV'),
  'readme.md': spec('#6da3ff', 'MD'),
  license: spec('#d4b106'),
};

const BY_EXTENSION: Record<string, FileIconSpec> = {};
const EXTENSIONS: [string[], FileIconSpec][] = [
  [['ts', 'mts', 'cts'], spec('#3178c6', 'TS')],
  [['tsx'], spec('#3178c6', 'TSX')],
  [['js', 'mjs', 'cjs'], spec('#f1dd35', 'JS')],
  [['jsx'], spec('#f1dd35', 'JSX')],
  [['rs'], spec('#ef7c2f', 'RS')],
  [['css'], spec('#42a5f5', 'CSS')],
  [['scss'], spec('#cd6799', 'SC')],
  [['less'], spec('#2a4d80', 'LE')],
  [['html', 'htm'], spec('#e44d26', '<>')],
  [['xml'], spec('#e8a33d', 'XML')],
  [['svg'], spec('#ffb13b', 'SVG')],
  [['vue'], spec('#41b883', 'VUE')],
  [['json', 'jsonc'], spec('#f5c451', '{}')],
  [['md', 'markdown'], spec('#6da3ff', 'MD')],
  [['mdx'], spec('#6da3ff', 'MDX')],
  [['py', 'pyw'], spec('#4b8bbe', 'PY')],
  [['sh', 'bash', 'zsh'], spec('#89e051', 'SH')],
  [['ps1'], spec('#5391fe', 'PS')],
  [['yml', 'yaml'], spec('#cb4b4b', 'YML')],
  [['toml'], spec('#9c4221', 'TOML')],
  [['lock'], spec('#787878')],
  [['env'], spec('#d7c350')],
  [['gitignore'], spec('#f14e32')],
  [['png', 'jpg', 'jpeg', 'gif', 'webp', 'ico'], spec('#26c0a6', 'IMG')],
];
for (const [extensions, icon] of EXTENSIONS) for (const extension of extensions) BY_EXTENSION[extension] = icon;

export function fileIconOf(name: string): FileIconSpec {
  const lower = name.toLowerCase();
  if (Object.hasOwn(BY_NAME, lower)) return BY_NAME[lower];
  const dot = lower.lastIndexOf('.');
  if (dot >= 0) {
    const extension = lower.slice(dot + 1);
    if (Object.hasOwn(BY_EXTENSION, extension)) return BY_EXTENSION[extension];
  }
  return FALLBACK;
}

// Longer labels get a smaller type so that they still fit the page outline.
export function labelFontSize(label: string): number {
  if (label.length >= 4) return 5.4;
  if (label.length === 3) return 6.4;
  return 7.6;
}
