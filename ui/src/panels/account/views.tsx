import type { ReactNode } from 'react';
import './account.css';
import { avatarLetter, settingsName, sidebarName, type AccountUser } from './profile';
import { useSignIn } from './session';
import type { SignIn, SignInState } from './signIn';

function Icon({ children }: { children: ReactNode }) {
  return (
    <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      {children}
    </svg>
  );
}

const FEATURES: { title: string; text: string; icon: ReactNode }[] = [
  {
    title: 'Parallel agents',
    text: 'Claude Code, Codex, Gemini and your shell — each in its own PTY.',
    icon: (
      <Icon>
        <rect x="3" y="4" width="8" height="16" rx="2" />
        <rect x="13" y="4" width="8" height="16" rx="2" />
        <path d="M6 9l2 2-2 2M16 13h2" />
      </Icon>
    ),
  },
  {
    title: 'Infinite canvas',
    text: 'Pan, zoom and arrange live terminals like a design board.',
    icon: (
      <Icon>
        <path d="M12 3v18M3 12h18" />
        <path d="M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3" />
      </Icon>
    ),
  },
  {
    title: 'Local-first',
    text: 'Your code and keys stay on your machine. No cloud relay.',
    icon: (
      <Icon>
        <rect x="5" y="11" width="14" height="10" rx="2" />
        <path d="M8 11V8a4 4 0 0 1 8 0v3" />
      </Icon>
    ),
  },
  {
    title: 'Persistent memory',
    text: 'Context and notes that carry across sessions and agents.',
    icon: (
      <Icon>
        <path d="M6 4h9l3 3v13H6z" />
        <path d="M9 10h6M9 14h6M9 18h3" />
      </Icon>
    ),
  },
];

function Brand() {
  return (
    <div className="account-brand">
      <span className="account-badge" aria-hidden="true">
        k
      </span>
      <span className="account-word">korvel</span>
    </div>
  );
}

export function LoadingMark() {
  return (
    <div className="account-loading" role="status" aria-label="Loading">
      <Brand />
    </div>
  );
}

function SignInCard({ signIn, state }: { signIn: SignIn; state: SignInState }) {
  return (
    <section className="account-card" aria-labelledby="account-welcome">
      <Brand />
      <h2 id="account-welcome">Welcome to korvel</h2>
      <p className="account-card-text">Sign in to sync your account, settings and skills.</p>
      <button
        type="button"
        className="button primary account-continue"
        disabled={state.signingIn}
        aria-busy={state.signingIn}
        onClick={() => void signIn.continueWithBrowser()}
      >
        {state.signingIn && <span className="account-spinner" aria-hidden="true" />}
        {state.signingIn ? 'Waiting for browser…' : 'Continue with Browser'}
      </button>
      {state.signingIn && (
        <div className="account-waiting">
          <p>A browser window opened. Finish signing in there, then you'll return here automatically.</p>
          <button type="button" className="button" onClick={() => signIn.cancel()}>
            Cancel
          </button>
        </div>
      )}
      {state.error && (
        <p className="account-error" role="alert">
          {state.error}
        </p>
      )}
      <div className="account-separator" role="separator">
        <span>secure sign-in</span>
      </div>
      <p className="account-note">Opens your browser to authenticate. We never see your password — your projects never leave this machine.</p>
    </section>
  );
}

export function SignInScreen({ signIn, state }: { signIn: SignIn; state: SignInState }) {
  return (
    <div className="account-screen">
      <section className="account-presentation" aria-label="About korvel">
        <Brand />
        <div className="account-pitch">
          <p className="account-eyebrow">AGENT DEV ENVIRONMENT</p>
          <h1>
            Every coding agent,
            <br />
            <span>on one infinite canvas.</span>
          </h1>
          <p className="account-lead">Run Claude{'\u00a0'}Code, Codex, Gemini and your shell as live terminals — side by side, local-first.</p>
          <ul className="account-features">
            {FEATURES.map((feature) => (
              <li key={feature.title}>
                <span className="account-feature-icon">{feature.icon}</span>
                <span>
                  <strong>{feature.title}</strong>
                  <span>{feature.text}</span>
                </span>
              </li>
            ))}
          </ul>
        </div>
        <p className="account-footer">Local-first · runs on your machine</p>
      </section>
      <div className="account-side">
        <SignInCard signIn={signIn} state={state} />
      </div>
    </div>
  );
}

// In front of the frame: nothing until the settings are known, then the frame at once in local mode, or
// the loading mark, the sign-in screen or the frame by the session.
// `fallback` shows until the account settings are known.
export function AccountGate({ children, fallback = null }: { children: () => ReactNode; fallback?: ReactNode }) {
  const account = useSignIn();
  if (!account) return <>{fallback}</>;
  const { signIn, state } = account;
  if (state.mode === 'local' || state.user) return <>{children()}</>;
  if (state.loading) return <LoadingMark />;
  return <SignInScreen signIn={signIn} state={state} />;
}

function Avatar({ user, size }: { user: AccountUser; size: 'small' | 'large' }) {
  return (
    <span className={`account-avatar ${size}`} aria-hidden="true">
      {avatarLetter(user)}
    </span>
  );
}

function LocalMark({ size }: { size: 'small' | 'large' }) {
  return (
    <span className={`account-avatar local ${size}`} aria-hidden="true">
      <Icon>
        <rect x="3" y="4" width="18" height="12" rx="2" />
        <path d="M8 20h8M12 16v4" />
      </Icon>
    </span>
  );
}

// The sidebar's account entry; `onOpen` opens the settings at their Account section.
export function AccountButton({ onOpen }: { onOpen: () => void }) {
  const account = useSignIn();
  if (!account) return null;
  const { state } = account;
  if (state.mode === 'local') {
    return (
      <button type="button" className="sidebar-button account-button" title="Account settings" onClick={onOpen}>
        <LocalMark size="small" />
        <span className="account-button-text">
          <span className="account-button-name">Local mode</span>
          <span className="account-button-line">Nothing is synced</span>
        </span>
      </button>
    );
  }
  if (!state.user) return null;
  return (
    <button type="button" className="sidebar-button account-button" title="Account settings" onClick={onOpen}>
      <Avatar user={state.user} size="small" />
      <span className="account-button-text">
        <span className="account-button-name">{sidebarName(state.user)}</span>
        <span className="account-button-line">Account</span>
      </span>
    </button>
  );
}

// The settings dialog's "Account" section.
export function AccountSection() {
  const account = useSignIn();
  if (!account) return null;
  const { signIn, state } = account;
  if (state.mode === 'local') {
    return (
      <>
        <header className="settings-heading">
          <h3>Account</h3>
          <p>Local mode: this build of korvel has no account service.</p>
        </header>
        <div className="account-profile">
          <LocalMark size="large" />
          <div>
            <div className="account-profile-name">Local mode</div>
            <div className="account-profile-mail">Nothing is synced. Workspaces, settings and skills stay on this machine.</div>
          </div>
        </div>
      </>
    );
  }
  return (
    <>
      <header className="settings-heading">
        <h3>Account</h3>
        <p>Your korvel account.</p>
      </header>
      {state.user && (
        <div className="account-profile">
          <Avatar user={state.user} size="large" />
          <div>
            <div className="account-profile-name">{settingsName(state.user)}</div>
            <div className="account-profile-mail">{state.user.email}</div>
          </div>
          <button type="button" className="button account-sign-out" onClick={() => void signIn.signOut()}>
            Sign out
          </button>
        </div>
      )}
    </>
  );
}
