// What a URL handed over through the korvel: scheme means for a browser sign-in, checked in a fixed order:
// foreign or broken URLs and URLs without a code are not ours to answer; a code must come back with the state
// token of the sign-in that is still waiting.

export const NOT_VERIFIED = 'Login could not be verified. Please try again.';

export type DeepLinkVerdict = { kind: 'ignore' } | { kind: 'refuse' } | { kind: 'exchange'; code: string };

export function judgeDeepLink(url: unknown, pendingState: string | null): DeepLinkVerdict {
  if (typeof url !== 'string') return { kind: 'ignore' };
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return { kind: 'ignore' };
  }
  if (parsed.protocol !== 'korvel:') return { kind: 'ignore' };
  const code = parsed.searchParams.get('code');
  if (!code) return { kind: 'ignore' };
  const state = parsed.searchParams.get('state');
  if (pendingState === null || state !== pendingState) return { kind: 'refuse' };
  return { kind: 'exchange', code };
}

// The event's payload is a list of URLs; a lone string is taken as one.
export function deepLinkUrls(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  return payload === undefined || payload === null ? [] : [payload];
}

export function browserSignInUrl(siteOrigin: string, state: string): string {
  return `${siteOrigin}/auth/desktop?state=${encodeURIComponent(state)}`;
}
