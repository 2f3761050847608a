// The account service client over supabase-js, loaded only when this build has an account service.
import type { AuthClient } from './signIn';
import type { AccountSettings } from './settings';

export const STORAGE_KEY = 'korvel.auth';

export async function createAuthClient(settings: AccountSettings): Promise<AuthClient> {
  const { createClient } = await import('@supabase/supabase-js');
  const client = createClient(settings.serviceUrl, settings.publicKey, {
    auth: {
      persistSession: true,
      autoRefreshToken: true,
      // The page's address never carries a session: sign-in comes back through the korvel: scheme.
      detectSessionInUrl: false,
      storageKey: STORAGE_KEY,
    },
  });
  return {
    async getSessionUser() {
      const { data, error } = await client.auth.getSession();
      if (error) throw error;
      return data.session?.user ?? null;
    },
    onUserChange(handler) {
      const { data } = client.auth.onAuthStateChange((_event, session) => handler(session?.user ?? null));
      return () => data.subscription.unsubscribe();
    },
    async verifyMagicLink(tokenHash) {
      const { error } = await client.auth.verifyOtp({ token_hash: tokenHash, type: 'magiclink' });
      if (error) throw error;
    },
    async signOut() {
      const { error } = await client.auth.signOut();
      // The service could not be told (offline, say): the session still leaves this machine.
      if (error) {
        console.error('account: the service did not take the sign-out', error);
        await client.auth.signOut({ scope: 'local' });
      }
    },
    async profileUsername(userId) {
      const { data, error } = await client.from('profiles').select('username').eq('id', userId).maybeSingle();
      if (error) throw error;
      const name = (data as { username?: unknown } | null)?.username;
      return typeof name === 'string' && name.trim() !== '' ? name.trim() : null;
    },
  };
}
