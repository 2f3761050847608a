// A browser card: a page beside the agents. In a browser its body is a frame; in the desktop window a frame
// could not show most sites, so the window lays a native web view of its own over the body instead.
import { memo, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';

import { addressForField, hostTitle, normalizeAddress, viewLabel } from '../../logic/address';
import type { BrowserCard as BrowserCardRecord, CardRect } from '../../state/types';
import { CloseIcon, GlobeIcon, ReloadIcon } from '../../kit/icons';
import { NativeView } from './nativeView';

export interface BrowserCardProps {
  card: BrowserCardRecord;
  rect: CardRect;
  z: number;
  active: boolean;
  drawn: boolean;
  // This card is dragged or resized: a placeholder stands in for the page.
  moving: boolean;
  // Any card or the view is moving: a frame must not take the pointer from the canvas.
  gesture: boolean;
  // The desktop window's native view, when there is one: whether it must hide for reasons outside the card.
  native: { hidden: boolean; surface: RefObject<HTMLElement | null>; layoutKey: string } | null;
  onNavigate(id: string, url: string): void;
  onClose(id: string): void;
}

function Placeholder({ title }: { title: string }) {
  return (
    <div className="browser-card-placeholder">
      <GlobeIcon size={28} />
      <span>{title}</span>
    </div>
  );
}

export const BrowserCard = memo(function BrowserCard({
  card,
  rect,
  z,
  active,
  drawn,
  moving,
  gesture,
  native,
  onNavigate,
  onClose,
}: BrowserCardProps) {
  const [field, setField] = useState(addressForField(card.url));
  const [reloads, setReloads] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const surface = native?.surface ?? null;
  const title = hostTitle(card.url);

  useEffect(() => setField(addressForField(card.url)), [card.url]);

  const go = () => {
    const url = normalizeAddress(field);
    setField(addressForField(url));
    setReloads((n) => n + 1);
    if (url !== card.url) onNavigate(card.id, url);
  };

  // One native view per card and reload; its label also keeps views of two mounts of one card apart.
  const unique = useRef(Math.random().toString(36).slice(2, 8));
  const label = viewLabel('kv-canvas-browser-', card.id, '-', unique.current, '-', reloads);
  const viewRef = useRef<NativeView | null>(null);
  const hasNative = native !== null;
  useLayoutEffect(() => {
    if (!hasNative) return;
    setFailure(null);
    const view = new NativeView(label, card.url, bodyRef.current!, surface, setFailure);
    viewRef.current = view;
    return () => {
      viewRef.current = null;
      view.close();
    };
    // The address is read when the view is made: a new address comes with a reload, and so a new label.
  }, [label, hasNative]);

  const hidden = !native || native.hidden || moving || !drawn;
  useEffect(() => {
    viewRef.current?.place(hidden);
  });
  useEffect(() => {
    const view = viewRef.current;
    const body = bodyRef.current;
    if (!view || !body) return;
    const observer = new ResizeObserver(() => view.place(hidden));
    observer.observe(body);
    const onResize = () => view.place(hidden);
    window.addEventListener('resize', onResize);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', onResize);
    };
  }, [hidden, label]);

  return (
    <div
      className={`canvas-card browser-card${drawn ? '' : ' far'}${moving ? ' moving' : ''}`}
      data-card-id={card.id}
      data-card-kind="browser"
      data-active={active ? 'true' : undefined}
      style={{ transform: `translate(${rect.x}px, ${rect.y}px)`, width: rect.w, height: rect.h, zIndex: z }}
    >
      <div className="canvas-card-header" data-card-header>
        <GlobeIcon />
        <span className="canvas-card-title" title={card.url}>
          {title}
        </span>
        <span className="canvas-card-spacer" />
        <button type="button" className="pane-header-button" title="Reload" aria-label="Reload" onClick={() => setReloads((n) => n + 1)}>
          <ReloadIcon />
        </button>
        <button type="button" className="pane-header-button pane-close" title="Close browser" aria-label="Close browser" onClick={() => onClose(card.id)}>
          <CloseIcon />
        </button>
      </div>
      <form
        className="browser-card-address"
        data-card-chrome
        onSubmit={(event) => {
          event.preventDefault();
          go();
        }}
      >
        <input
          className="browser-card-field"
          aria-label="Browser address"
          value={field}
          spellCheck={false}
          onChange={(event) => setField(event.target.value)}
          onKeyDown={(event) => event.stopPropagation()}
        />
        <button type="submit" className="browser-card-go">
          Go
        </button>
      </form>
      <div ref={bodyRef} className="canvas-card-body browser-card-body" data-card-body>
        {native ? (
          moving ? (
            <Placeholder title={title} />
          ) : failure ? (
            <div className="browser-card-error" role="alert">
              {failure}
            </div>
          ) : null
        ) : (
          <>
            <iframe
              key={reloads}
              className="browser-card-frame"
              title={title}
              src={card.url}
              style={gesture ? { pointerEvents: 'none' } : undefined}
            />
          </>
        )}
      </div>
      <div className="canvas-handle e" data-edge="e" aria-hidden="true" />
      <div className="canvas-handle s" data-edge="s" aria-hidden="true" />
      <div className="canvas-handle se" data-edge="se" aria-hidden="true" />
    </div>
  );
});
