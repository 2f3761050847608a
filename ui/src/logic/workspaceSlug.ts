// The folder name a workspace's notes live under in the memory vault, also sent to pop-out windows.

const SLUG_LIMIT = 80;

const EDGES = /^[-._]+|[-._]+$/g;

// The core slugs the name again, which must leave it unchanged: so the ends are trimmed once more after the
// cut, as the core would.
export function workspaceSlug(name: string): string {
  const slug = name.trim().replace(/[^A-Za-z0-9_.-]+/g, '-').replace(EDGES, '').slice(0, SLUG_LIMIT).replace(EDGES, '');
  return slug || 'workspace';
}
