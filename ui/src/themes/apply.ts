import { themeByName } from './themes';

// Every variable goes on the document root so that overlays and pop-ups outside the frame follow too.
export function applyTheme(name: string | undefined, root: HTMLElement = document.documentElement): void {
  const theme = themeByName(name);
  for (const [key, value] of Object.entries(theme.vars)) root.style.setProperty(key, value);
  root.dataset.theme = theme.name;
  root.style.colorScheme = theme.light ? 'light' : 'dark';
}
