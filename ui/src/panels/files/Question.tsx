// The panel's yes/no questions, asked in a small dialog of the page rather than the browser's own, which
// the desktop window and the browser would each draw differently.
import { useCallback, useEffect, useRef, useState } from 'react';

interface Pending {
  text: string;
  confirm: string;
  resolve(answer: boolean): void;
  returnFocus: HTMLElement | null;
}

export function useQuestion() {
  const [pending, setPending] = useState<Pending | null>(null);
  const pendingRef = useRef<Pending | null>(null);
  const ask = useCallback(
    (text: string, confirm: string) =>
      new Promise<boolean>((resolve) => {
        // A question still open is answered no; only one is shown at a time.
        pendingRef.current?.resolve(false);
        const next = { text, confirm, resolve, returnFocus: document.activeElement as HTMLElement | null };
        pendingRef.current = next;
        setPending(next);
      }),
    [],
  );
  const answer = useCallback((yes: boolean) => {
    const current = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    // Back to where the question interrupted, usually the editor.
    if (current?.returnFocus?.isConnected) current.returnFocus.focus({ preventScroll: true });
    current?.resolve(yes);
  }, []);
  useEffect(() => () => pendingRef.current?.resolve(false), []);
  const dialog = pending ? <QuestionDialog text={pending.text} confirm={pending.confirm} onAnswer={answer} /> : null;
  return { ask, dialog };
}

function QuestionDialog({ text, confirm, onAnswer }: { text: string; confirm: string; onAnswer(yes: boolean): void }) {
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div
      className="overlay fx-question-overlay"
      onMouseDown={(event) => event.target === event.currentTarget && onAnswer(false)}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.stopPropagation();
          onAnswer(false);
        }
      }}
    >
      <div className="dialog fx-question" role="alertdialog" aria-modal="true" aria-label={text}>
        <p>{text}</p>
        <div className="dialog-actions">
          <button ref={cancel} type="button" className="button" onClick={() => onAnswer(false)}>
            Cancel
          </button>
          <button type="button" className="button primary" onClick={() => onAnswer(true)}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}
