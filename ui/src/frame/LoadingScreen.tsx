export const LOADING_SCREEN_MS = 450;

export function LoadingScreen() {
  return (
    <div className="loading-screen" role="status" aria-label="Loading Korvel">
      <img src="/korvel-icon.png" alt="" width={64} height={64} />
      <div className="loading-name">Korvel</div>
      <div className="loading-bar">
        <span />
      </div>
    </div>
  );
}
