// The "Get started" card: a first mix in seven steps, each ticked off as the decks and the
// mixer show it done. Every timer belongs to the card: a card that is closed or replaced
// (a restart from the ? guide) never reaches the console again.
import { useCallback, useEffect, useRef, useState } from 'react';
import { NATIVE_CONTROL_EVENT } from '../bridge/nativeControl';
import type { DeckId } from '../decks/deckTypes';
import { shownLabel } from '../shell/platform';
import './getStarted.css';
import {
  FINISHED_CLOSE_MS,
  GUIDE_STEP_COUNT,
  guideStep,
  IDLE_NUDGE_MS,
  NUDGE_GAP_MS,
  otherDeck,
  STEP_DONE_PAUSE_MS,
  STEP_MIN_SHOWN_MS,
  stepDone,
  type GuideDeckState,
  type HintPart,
} from './guideSteps';

export type { GuideDeckState };

export interface GetStartedGuideProps {
  decks: Readonly<Record<DeckId, GuideDeckState>>;
  phaseLocked: boolean;
  crossfaderOn: boolean;
  mix: number;
  learnFiles: readonly string[];
  /** The quick-load drawer is open: the card sits above it. */
  raised: boolean;
  onSilence(deck: DeckId): void;
  onFinish(guide: 'done' | 'dismissed'): void;
}

const NUDGE_CHECK_MS = 1000;
const NUDGE_SHOWN_MS = 1000;

function Hint({ parts }: { parts: readonly HintPart[] }) {
  return (
    <p>
      {parts.map((part, index) =>
        typeof part === 'string' ? part : <kbd key={index}>{shownLabel(part.key)}</kbd>,
      )}
    </p>
  );
}

export function GetStartedGuide({
  decks,
  phaseLocked,
  crossfaderOn,
  mix,
  learnFiles,
  raised,
  onSilence,
  onFinish,
}: GetStartedGuideProps) {
  const [first, setFirst] = useState<DeckId | null>(null);
  const [step, setStep] = useState(0);
  const [nudging, setNudging] = useState(false);
  const shownAt = useRef(Date.now());
  const lastPress = useRef(Date.now());
  const lastNudge = useRef(-Infinity);
  // onFinish is called once, whichever way the card ends.
  const onFinishNow = useRef(onFinish);
  useEffect(() => {
    onFinishNow.current = onFinish;
  }, [onFinish]);
  const ended = useRef(false);
  const finish = useCallback((guide: 'done' | 'dismissed') => {
    if (ended.current) return;
    ended.current = true;
    onFinishNow.current(guide);
  }, []);

  const finished = step >= GUIDE_STEP_COUNT;
  const done = !finished && stepDone(step, first, { decks, phaseLocked, crossfaderOn, mix });

  // The deck loaded first leads the mix; the other starts silent unless it already plays.
  const loadedDeck: DeckId | null = decks.A.loaded ? 'A' : decks.B.loaded ? 'B' : null;
  const otherPlaying = loadedDeck !== null && decks[otherDeck(loadedDeck)].playing;
  useEffect(() => {
    if (first !== null || loadedDeck === null) return;
    setFirst(loadedDeck);
    if (!otherPlaying) onSilence(otherDeck(loadedDeck));
  }, [first, loadedDeck, otherPlaying, onSilence]);

  // A step stays at least 1.8 s and shows its tick at least 600 ms; a condition lost before
  // the timer fires cancels it.
  useEffect(() => {
    if (!done) return;
    const wait = Math.max(0, STEP_MIN_SHOWN_MS - (Date.now() - shownAt.current));
    const timer = setTimeout(() => {
      shownAt.current = Date.now();
      lastPress.current = Date.now();
      setStep((index) => index + 1);
    }, wait + STEP_DONE_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [done, step]);

  useEffect(() => {
    if (!finished) return;
    const timer = setTimeout(() => finish('done'), FINISHED_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [finished, finish]);

  useEffect(() => {
    if (finished) return;
    const pressed = () => {
      lastPress.current = Date.now();
    };
    window.addEventListener('keydown', pressed, true);
    window.addEventListener('pointerdown', pressed, true);
    window.addEventListener(NATIVE_CONTROL_EVENT, pressed);
    let clear: ReturnType<typeof setTimeout> | undefined;
    const clock = setInterval(() => {
      const now = Date.now();
      if (now - lastPress.current < IDLE_NUDGE_MS || now - lastNudge.current < NUDGE_GAP_MS) return;
      lastNudge.current = now;
      setNudging(true);
      clearTimeout(clear);
      clear = setTimeout(() => setNudging(false), NUDGE_SHOWN_MS);
    }, NUDGE_CHECK_MS);
    return () => {
      window.removeEventListener('keydown', pressed, true);
      window.removeEventListener('pointerdown', pressed, true);
      window.removeEventListener(NATIVE_CONTROL_EVENT, pressed);
      clearInterval(clock);
      clearTimeout(clear);
    };
  }, [finished]);

  const current = finished ? null : guideStep(step, first ?? 'A', learnFiles, crossfaderOn);
  const className = `get-started${raised ? ' raised' : ''}${nudging ? ' nudge' : ''}`;
  return (
    <aside className={className} aria-label="Get started" aria-live="polite">
      <header>
        <b>Get started</b>
        <small className="get-started-count">
          {finished ? 'done' : `${step + 1} of ${GUIDE_STEP_COUNT}`}
        </small>
        <button
          type="button"
          className="get-started-close"
          tabIndex={-1}
          aria-label="Close the Get started guide"
          title="Close (reopen it from the ? guide)"
          onClick={() => finish(finished ? 'done' : 'dismissed')}
        >
          ×
        </button>
      </header>
      {current ? (
        <div key={step} className={`get-started-step${done ? ' ticked' : ''}`}>
          <b>{current.title}</b>
          {done && (
            <span className="get-started-tick" aria-label="done">
              ✓
            </span>
          )}
          <Hint parts={current.hint} />
        </div>
      ) : (
        <div className="get-started-finished">
          <b>That’s your first mix.</b>
          <p>
            Keep going with the starter crates or your own music. This guide is in the ? menu if you
            want it again.
          </p>
        </div>
      )}
      <ol className="get-started-dots" aria-hidden="true">
        {Array.from({ length: GUIDE_STEP_COUNT }, (_, index) => (
          <li
            key={index}
            className={
              index < step || (index === step && done) ? 'done' : index === step ? 'now' : undefined
            }
          />
        ))}
      </ol>
    </aside>
  );
}
