// The keyboard guide: every key on a drawn keyboard, searchable sections of actions, and
// the key under your finger lit. While it is open the console's keys stand aside.
import { useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { keyLabelForCode } from './deckKeys';
import { shownLabel } from './platform';
import { GuideKeys } from './GuideKeys';
import { GuideKeyboard } from './GuideKeyboard';
import {
  FIRST_MIX_STEPS,
  GUIDE_SECTIONS,
  guideKeyForCode,
  keyOwners,
  matchedKeys,
  needleOf,
  rowKeyCaps,
  rowMatches,
  type GuideRow,
} from './guideTables';

/** How long a pressed key stays lit after its release. */
export const LIT_RELEASE_MS = 1600;

/** The maker's page on the fundamentals of mixing. */
export const LEARN_URL = 'https://corvalane.app/learn/mixing-fundamentals';

export interface KeyboardGuideProps {
  onClose(): void;
  /** Resolves with a text to show beside the link when the page could not be opened. */
  onLearn(event: MouseEvent<HTMLAnchorElement>): Promise<string | null>;
  onGetStarted?(): void;
}

const DEFAULT_PREVENTED = new Set(['TAB', 'SPACE', '←', '→', '↑', '↓']);

export function KeyboardGuide({ onClose, onLearn, onGetStarted }: KeyboardGuideProps) {
  const [query, setQuery] = useState('');
  const [litKey, setLitKey] = useState<string | null>(null);
  const [hoverRow, setHoverRow] = useState<GuideRow | null>(null);
  const [learnError, setLearnError] = useState<string | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const owners = useMemo(() => keyOwners(), []);
  const needle = needleOf(query);
  const matched = useMemo(() => matchedKeys(needle), [needle]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.target === search.current) return;
      if (event.key === '/' && !event.shiftKey && !event.metaKey && !event.ctrlKey) {
        event.preventDefault();
        event.stopImmediatePropagation();
        search.current?.focus();
        return;
      }
      const cap = guideKeyForCode(event.code, keyLabelForCode);
      if (cap === null) return;
      if (DEFAULT_PREVENTED.has(cap)) event.preventDefault();
      clearTimeout(timer);
      setHoverRow(null);
      setLitKey(cap);
    };
    const onKeyUp = () => {
      clearTimeout(timer);
      timer = setTimeout(() => setLitKey(null), LIT_RELEASE_MS);
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
    };
  }, []);

  const lit = new Set(hoverRow ? rowKeyCaps(hoverRow) : litKey ? [litKey] : []);
  const rowClass = (row: GuideRow) => {
    if (!litKey) return 'guide-row';
    if (rowKeyCaps(row).includes(litKey)) return 'guide-row match';
    return hoverRow ? 'guide-row' : 'guide-row dim';
  };
  const sections = GUIDE_SECTIONS.map((section) => ({
    ...section,
    rows: section.rows.filter((row) => rowMatches(row, needle)),
  })).filter((section) => section.rows.length > 0);

  return (
    <div className="help-shade" onClick={onClose}>
      <section
        className="guide"
        role="dialog"
        aria-modal="true"
        aria-label="Keyboard guide"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="guide-head">
          <div>
            <h2>Keyboard guide</h2>
            <p>
              Your <b className="guide-a">left hand plays Deck A</b>, your{' '}
              <b className="guide-b">right hand plays Deck B</b>: same move, mirrored keys.
            </p>
          </div>
          <input
            ref={search}
            type="search"
            value={query}
            placeholder="Search actions or keys  /"
            aria-label="Search shortcuts"
            onChange={(event) => setQuery(event.target.value)}
          />
          <button type="button" className="guide-close" aria-label="Close guide" onClick={onClose}>
            ×
          </button>
        </div>

        {!needle && (
          <ol className="guide-first-mix" aria-label="Your first mix">
            {FIRST_MIX_STEPS.map((step, index) => (
              <li key={step.step}>
                <i>{index + 1}</i>
                <span>{step.step}</span>
                <GuideKeys labels={step.keys} />
              </li>
            ))}
          </ol>
        )}

        <GuideKeyboard
          owners={owners}
          matched={matched}
          lit={lit}
          litKey={litKey}
          onPoint={(cap) => {
            if (owners.has(cap)) setLitKey(cap);
          }}
          onLeave={() => setLitKey(null)}
        />

        <div className="guide-sections">
          {sections.map((section) => (
            <article key={section.title}>
              <h3>
                <span>{section.title}</span>
                {section.rows.some((row) => row.a || row.b) && (
                  <span className="guide-columns" aria-hidden="true">
                    <span className="guide-a">A</span>
                    <span className="guide-b">B</span>
                  </span>
                )}
              </h3>
              <dl>
                {section.rows.map((row) => (
                  <div
                    key={row.action}
                    className={rowClass(row)}
                    onMouseEnter={() => setHoverRow(row)}
                    onMouseLeave={() => setHoverRow(null)}
                  >
                    <dt>
                      <b>{row.action}</b>
                      <span>{shownLabel(row.detail)}</span>
                    </dt>
                    {row.key ? (
                      <dd>
                        <GuideKeys labels={row.key} />
                      </dd>
                    ) : (
                      <dd className="guide-deck-keys">
                        <span className="guide-a">{row.a && <GuideKeys labels={row.a} />}</span>
                        <span className="guide-b">{row.b && <GuideKeys labels={row.b} />}</span>
                      </dd>
                    )}
                  </div>
                ))}
              </dl>
            </article>
          ))}
          {needle && sections.length === 0 && (
            <p className="guide-empty">No shortcut matches “{query}”.</p>
          )}
        </div>

        <div className="guide-foot">
          <span>
            Tip: hold <kbd>{shownLabel('⌥')}</kbd> on the console to see every key in place.
            Double-tap to keep them showing.
          </span>
          {onGetStarted && (
            <button type="button" className="guide-get-started" onClick={onGetStarted}>
              Get started guide
            </button>
          )}
          <a
            href={LEARN_URL}
            target="_blank"
            rel="noreferrer"
            onClick={(event) => {
              setLearnError(null);
              void onLearn(event).then(setLearnError);
            }}
          >
            Learn the fundamentals ↗
          </a>
          {learnError && (
            <small className="guide-learn-error" role="alert">
              {learnError}
            </small>
          )}
        </div>
      </section>
    </div>
  );
}
