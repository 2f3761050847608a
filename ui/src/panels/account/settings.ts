// The account service settings are fixed when the program is built; the program hands them to the page as a
// small JSON file, so one built page works with or without an account service.

export const SETTINGS_PATH = '/korvel-account.json';

export interface AccountSettings {
  serviceUrl: string;
  publicKey: string;
  // The product's web site, without trailing slashes.
  siteOrigin: string;
}

export const NO_SETTINGS: AccountSettings = { serviceUrl: '', publicKey: '', siteOrigin: '' };

// The build settings by the names a packager sets them (CMake options).
export const SETTING_NAMES: Record<keyof AccountSettings, string> = {
  serviceUrl: 'KORVEL_ACCOUNT_SERVICE_URL',
  publicKey: 'KORVEL_ACCOUNT_PUBLIC_KEY',
  siteOrigin: 'KORVEL_ACCOUNT_SITE_ORIGIN',
};

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

// Anything that is not the settings object (a page served without the file answers index.html) means none.
export function parseSettings(body: string): AccountSettings {
  let raw: unknown;
  try {
    raw = JSON.parse(body);
  } catch {
    return NO_SETTINGS;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return NO_SETTINGS;
  const record = raw as Record<string, unknown>;
  return {
    serviceUrl: text(record.serviceUrl),
    publicKey: text(record.publicKey),
    siteOrigin: text(record.siteOrigin).replace(/\/+$/, ''),
  };
}

// With neither the key nor the site, the build has no account service: local mode, no gate.
export function isConfigured(settings: AccountSettings): boolean {
  return settings.publicKey !== '' && settings.siteOrigin !== '';
}

// Every setting a browser sign-in needs and this build lacks, the service address included (without it
// there is nothing to verify against).
export function missingSettings(settings: AccountSettings): string[] {
  return (Object.keys(SETTING_NAMES) as (keyof AccountSettings)[])
    .filter((key) => settings[key] === '')
    .map((key) => SETTING_NAMES[key]);
}

export function notConfiguredMessage(settings: AccountSettings): string | null {
  const missing = missingSettings(settings);
  if (missing.length === 0) return null;
  return `Login isn't configured. Missing build setting${missing.length === 1 ? '' : 's'}: ${missing.join(', ')}.`;
}

export async function loadSettings(fetcher: typeof fetch = fetch): Promise<AccountSettings> {
  try {
    const response = await fetcher(SETTINGS_PATH, { cache: 'no-store' });
    if (!response.ok) return NO_SETTINGS;
    return parseSettings(await response.text());
  } catch {
    return NO_SETTINGS;
  }
}
