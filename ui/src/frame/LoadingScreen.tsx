export const LOADING_SCREEN_MS = 450;
// The bar's animation period (style.css, .loading-bar span).
const LOADING_BAR_PERIOD_MS = 900;

export function LoadingScreen() {
  return (
    <div className="loading-screen" role="status" aria-label="Loading Korvel">
      <img src="/korvel-icon.png" alt="" width={64} height={64} />
      <div className="loading-name">Korvel</div>
      <div className="loading-bar">
        {/* In step with the page's clock, so the bar does not jump back when the screen is shown again (the
            account gate shows it first, then the frame). */}
        <span style={{ animationDelay: `${-(performance.now() % LOADING_BAR_PERIOD_MS)}ms` }} />
      </div>
    </div>
  );
}
