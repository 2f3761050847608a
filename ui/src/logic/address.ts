// What the user types in a browser card's or tab's address field, and what the page makes of it.

// The page a new browser card or tab opens on: most often the project's own development server.
export const HOME_PAGE = 'http://localhost:3000';
// Typed phrases go to this site's "/search" path with the text under `q`.
export const SEARCH_SITE = 'https://www.google.com';

const SCHEME = /^[a-z0-9+.-]+:\/\//i;
const LOCAL = /^(localhost|\d{1,3}(\.\d{1,3}){3})(:\d+)?([/?#].*)?$/i;

export interface AddressSettings {
  home?: string;
  search?: string;
}

export function normalizeAddress(typed: string, settings: AddressSettings = {}): string {
  const text = typed.trim();
  if (!text) return settings.home ?? HOME_PAGE;
  if (SCHEME.test(text)) return text;
  if (LOCAL.test(text)) return `http://${text}`;
  if (/\s/.test(text)) return `${settings.search ?? SEARCH_SITE}/search?q=${encodeURIComponent(text)}`;
  return `https://${text}`;
}

// The address as the field shows it: without the web schemes everyone assumes.
export function addressForField(url: string): string {
  return url.replace(/^https?:\/\//i, '');
}

// A card's or tab's title: the page's host without a leading "www.", or "Browser" when there is none.
export function hostTitle(url: string): string {
  // Without the DOM library there is no URL class; the authority is all a title needs.
  const match = /^[a-z][a-z0-9+.-]*:\/\/(?:[^@/?#]*@)?(\[[^\]]*\]|[^:/?#]*)/i.exec(url.trim());
  const host = match?.[1]?.toLowerCase() ?? '';
  return host ? host.replace(/^www\./, '') : 'Browser';
}

// Native view labels may hold only letters, digits, "-", "/", ":" and "_".
export function viewLabel(...parts: Array<string | number>): string {
  return parts.join('').replace(/[^A-Za-z0-9\-/:_]/g, '_');
}
