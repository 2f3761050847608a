// The signed-in user as the UI shows it.

export interface AccountUser {
  id: string;
  email: string;
  username: string | null;
}

// The parts of the service's user record that matter here.
export interface ServiceUser {
  id: string;
  email?: string | null;
  user_metadata?: Record<string, unknown> | null;
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

export function accountUser(user: ServiceUser): AccountUser {
  return { id: user.id, email: user.email ?? '', username: nonEmpty(user.user_metadata?.username) };
}

export function profileUsername(row: unknown): string | null {
  return row && typeof row === 'object' ? nonEmpty((row as Record<string, unknown>).username) : null;
}

export function avatarLetter(user: Pick<AccountUser, 'email' | 'username'>): string {
  const source = user.username || user.email;
  // By code point, so a name that starts outside the basic plane keeps its whole first character.
  const first = source ? [...source][0] : undefined;
  return first ? first.toUpperCase() : '?';
}

export function sidebarName(user: Pick<AccountUser, 'email' | 'username'>): string {
  return user.username ? `@${user.username}` : user.email;
}

export function settingsName(user: Pick<AccountUser, 'username'>): string {
  return user.username ? `@${user.username}` : 'Your account';
}
