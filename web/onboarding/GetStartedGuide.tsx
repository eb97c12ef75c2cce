// Placeholder "Get started" card: the props the console root hands it. The checklist,
// its steps and its timing arrive with the onboarding work.
import type { DeckId } from '../decks/deckTypes';

export interface GuideDeckState {
  loaded: boolean;
  playing: boolean;
  low: number;
  volume: number;
}

export interface GetStartedGuideProps {
  decks: Readonly<Record<DeckId, GuideDeckState>>;
  phaseLocked: boolean;
  crossfaderOn: boolean;
  mix: number;
  learnFiles: readonly string[];
  raised: boolean;
  onSilence(deck: DeckId): void;
  onFinish(guide: 'done' | 'dismissed'): void;
}

export function GetStartedGuide({ raised, onFinish }: GetStartedGuideProps) {
  return (
    <aside className={raised ? 'get-started raised' : 'get-started'} aria-label="Get started">
      <b>Get started</b>
      <p>Your first mix, one step at a time.</p>
      <button
        type="button"
        className="get-started-close"
        aria-label="Close"
        onClick={() => onFinish('dismissed')}
      >
        ×
      </button>
    </aside>
  );
}
