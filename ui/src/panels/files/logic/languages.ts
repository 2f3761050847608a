// Which language a file is coloured as, and how that language is named in the editor's header.
export type Language =
  | 'typescript'
  | 'javascript'
  | 'rust'
  | 'css'
  | 'json'
  | 'markdown'
  | 'html'
  | 'python'
  | 'shell'
  | 'yaml'
  | 'toml'
  | 'text';

export const LANGUAGE_LABELS: Record<Language, string> = {
  typescript: 'TypeScript',
  javascript: 'JavaScript',
  rust: 'Rust',
  css: 'CSS',
  json: 'JSON',
  markdown: 'Markdown',
  html: 'HTML',
  python: 'Python',
  shell: 'Shell',
  yaml: 'YAML',
  toml: 'TOML',
  text: 'Plain Text',
};

const BY_NAME: Record<string, Language> = {
  dockerfile: 'shell',
  makefile: 'shell',
  '.gitignore': 'shell',
  '.env': 'shell',
  'cargo.toml': 'toml',
  'cargo.lock': 'toml',
};

const BY_EXTENSION: Record<string, Language> = {};
const EXTENSIONS: [Language, string[]][] = [
  ['typescript', ['ts', 'tsx', 'mts', 'cts']],
  ['javascript', ['js', 'jsx', 'mjs', 'cjs']],
  ['rust', ['rs']],
  ['css', ['css', 'scss', 'less']],
  ['json', ['json', 'jsonc']],
  ['markdown', ['md', 'markdown', 'mdx']],
  ['html', ['html', 'htm', 'svg', 'vue', 'xml']],
  ['python', ['py', 'pyw']],
  ['shell', ['sh', 'bash', 'zsh', 'fish', 'ps1']],
  ['yaml', ['yml', 'yaml']],
  ['toml', ['toml']],
];
for (const [language, extensions] of EXTENSIONS) for (const extension of extensions) BY_EXTENSION[extension] = language;

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// "a/b.ts" → "ts"; a name without "." has no extension.
export function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

export function languageOf(path: string): Language {
  const name = baseName(path).toLowerCase();
  const byName = Object.hasOwn(BY_NAME, name) ? BY_NAME[name] : undefined;
  if (byName) return byName;
  const extension = extensionOf(name);
  return extension !== null && Object.hasOwn(BY_EXTENSION, extension) ? BY_EXTENSION[extension] : 'text';
}
