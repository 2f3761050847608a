// Sign-in state and its rules, free of the DOM and of the client library: the client, the URL opener and the
// HTTP client are handed in, so the same rules run in the page and in tests.
import { NOT_VERIFIED, browserSignInUrl, deepLinkUrls, judgeDeepLink } from './deepLink';
import { accountUser, type AccountUser, type ServiceUser } from './profile';
import { isConfigured, notConfiguredMessage, type AccountSettings } from './settings';

export const OPEN_FAILED = 'Could not open your browser.';
export const EXCHANGE_FAILED = 'Sign-in failed. Please try again.';
export const SIGN_IN_FAILED = 'Sign-in failed.';

// What the account service client does for us.
export interface AuthClient {
  getSessionUser(): Promise<ServiceUser | null>;
  // Called with the user of every session change (null when signed out); returns the unsubscribe.
  onUserChange(handler: (user: ServiceUser | null) => void): () => void;
  // Rejects with the service's error.
  verifyMagicLink(tokenHash: string): Promise<void>;
  signOut(): Promise<void>;
  profileUsername(userId: string): Promise<string | null>;
}

export interface SignInDeps {
  settings: AccountSettings;
  // Only called when sign-in is configured and the service address is known.
  createClient(settings: AccountSettings): Promise<AuthClient>;
  openUrl(url: string): Promise<void>;
  fetch: typeof fetch;
  randomUUID(): string;
}

export interface SignInState {
  // `local`: this build has no account service; the workspace needs no sign-in.
  mode: 'local' | 'account';
  user: AccountUser | null;
  loading: boolean;
  signingIn: boolean;
  error: string | null;
}

export class SignIn {
  private state: SignInState;
  private pending: string | null = null;
  private client: AuthClient | null = null;
  private readonly listeners = new Set<() => void>();
  private unsubscribe: (() => void) | null = null;

  constructor(private readonly deps: SignInDeps) {
    const local = !isConfigured(deps.settings);
    this.state = { mode: local ? 'local' : 'account', user: null, loading: !local, signingIn: false, error: null };
  }

  get snapshot(): SignInState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(patch: Partial<SignInState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  async start(): Promise<void> {
    if (this.state.mode === 'local') return;
    try {
      // Without the service address there is no session to find; the sign-in card names what is missing.
      if (this.deps.settings.serviceUrl !== '') {
        const client = await this.deps.createClient(this.deps.settings);
        this.client = client;
        this.unsubscribe = client.onUserChange((user) => this.setUser(user));
        this.setUser(await client.getSessionUser());
      }
    } catch (error) {
      console.error('account: the session check failed', error);
    } finally {
      this.set({ loading: false });
    }
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private setUser(serviceUser: ServiceUser | null): void {
    if (!serviceUser) {
      if (this.state.user) this.set({ user: null });
      return;
    }
    const user = accountUser(serviceUser);
    // A refreshed token for the same user keeps the name its profile gave.
    const known = this.state.user;
    if (!user.username && known?.id === user.id && known.username) user.username = known.username;
    if (known && known.id === user.id && known.email === user.email && known.username === user.username) return;
    this.set({ user });
    if (!user.username) void this.addProfileName(user.id);
  }

  private async addProfileName(id: string): Promise<void> {
    const client = this.client;
    if (!client) return;
    let name: string | null = null;
    try {
      name = await client.profileUsername(id);
    } catch (error) {
      console.error('account: reading the profile failed', error);
    }
    const user = this.state.user;
    if (name && user?.id === id && !user.username) this.set({ user: { ...user, username: name } });
  }

  async continueWithBrowser(): Promise<void> {
    this.set({ error: null });
    const missing = notConfiguredMessage(this.deps.settings);
    if (missing) {
      this.set({ error: missing });
      return;
    }
    // A new attempt replaces any pending one: only the latest browser page can complete.
    const state = this.deps.randomUUID();
    this.pending = state;
    this.set({ signingIn: true });
    try {
      await this.deps.openUrl(browserSignInUrl(this.deps.settings.siteOrigin, state));
    } catch (error) {
      console.error('account: opening the browser failed', error);
      if (this.pending !== state) return;
      this.pending = null;
      this.set({ error: OPEN_FAILED, signingIn: false });
    }
  }

  cancel(): void {
    this.pending = null;
    this.set({ signingIn: false });
  }

  // The payload of a deep-link event: each URL in turn.
  async handleDeepLinks(payload: unknown): Promise<void> {
    for (const url of deepLinkUrls(payload)) await this.handleDeepLink(url);
  }

  private async handleDeepLink(url: unknown): Promise<void> {
    const verdict = judgeDeepLink(url, this.pending);
    if (verdict.kind === 'ignore') return;
    if (verdict.kind === 'refuse') {
      this.set({ error: NOT_VERIFIED, signingIn: false });
      return;
    }
    this.pending = null;
    try {
      const tokenHash = await this.exchange(verdict.code);
      if (!this.client) throw new Error(notConfiguredMessage(this.deps.settings) ?? SIGN_IN_FAILED);
      await this.client.verifyMagicLink(tokenHash);
      this.set({ error: null });
    } catch (error) {
      this.set({ error: error instanceof Error && error.message ? error.message : SIGN_IN_FAILED });
    } finally {
      this.set({ signingIn: false });
    }
  }

  private async exchange(code: string): Promise<string> {
    const response = await this.deps.fetch(`${this.deps.settings.siteOrigin}/api/desktop/exchange`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ code }),
    });
    const body: unknown = await response.json().catch(() => null);
    const field = (name: string) =>
      body && typeof body === 'object' ? (body as Record<string, unknown>)[name] : undefined;
    if (!response.ok) {
      const error = field('error');
      throw new Error(typeof error === 'string' && error ? error : EXCHANGE_FAILED);
    }
    const tokenHash = field('token_hash');
    // An answer without a token hash would only send an empty token to the service.
    if (typeof tokenHash !== 'string' || tokenHash === '') throw new Error(EXCHANGE_FAILED);
    return tokenHash;
  }

  async signOut(): Promise<void> {
    try {
      await this.client?.signOut();
    } catch (error) {
      console.error('account: signing out failed', error);
    }
    this.set({ user: null });
  }
}
