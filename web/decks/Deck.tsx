// Placeholder deck: the props the console root hands a deck, and the markup the
// stylesheet and themes address. Playback, keys and analysis arrive with the decks.
import type {
  DeckFxTag,
  DeckId,
  DeckSnapshot,
  JogRequest,
  LoadRequest,
  UnlinkRequest,
} from './deckTypes';
import { EMPTY_TRACK } from './deckTypes';
import { DECK_KEYS } from '../shell/deckKeys';

export interface DeckProps {
  id: DeckId;
  context: AudioContext | null;
  destination: AudioNode | null;
  onScope(snapshot: DeckSnapshot): void;
  syncTarget: DeckSnapshot;
  loadRequest: LoadRequest | null;
  jogRequest: JogRequest | null;
  unlinkRequest: UnlinkRequest;
  tempoFactor: number;
  onSetBpm(bpm: number): void;
  nudging: boolean;
  onToggleNudge(): void;
  volume: number;
  onVolumeChange(volume: number): void;
  onRequestLoad(): void;
  fx: DeckFxTag;
}

const EQ_BANDS = [
  ['LOW', 'lowDown', 'lowUp'],
  ['MID', 'midDown', 'midUp'],
  ['HIGH', 'highDown', 'highUp'],
] as const;

export function Deck({
  id,
  syncTarget,
  nudging,
  onToggleNudge,
  volume,
  onRequestLoad,
  fx,
}: DeckProps) {
  const keys = DECK_KEYS[id];
  const classes = ['deck', `deck-${id.toLowerCase()}`, fx.armed ? 'fx-armed' : ''];
  const fxText = fx.names.length ? `FX · ${fx.names.join(' + ')}` : 'FX';
  return (
    <section className={classes.filter(Boolean).join(' ')} aria-label={`Deck ${id}`}>
      <div className="deck-head">
        <span>{id}</span>
        <small>{fx.armed ? fxText : `VOL ${volume}%`}</small>
        <button
          type="button"
          className={nudging ? 'nudge-button active' : 'nudge-button'}
          onClick={onToggleNudge}
        >
          NUDGE <kbd>{keys.nudge}</kbd>
        </button>
      </div>
      <div className="display">
        <h2>{EMPTY_TRACK}</h2>
        <div className="progress">
          <span style={{ width: '0%' }} />
        </div>
        <button type="button" className="load-empty" onClick={onRequestLoad}>
          ＋ Load a track <kbd className="always">SPACE</kbd>
        </button>
      </div>
      <div className="transport">
        <button type="button" className="play-button">
          PLAY <kbd>{keys.play}</kbd>
        </button>
        <button type="button" className="cue-button">
          CUE <kbd>{keys.cue}</kbd>
        </button>
        <button type="button" className="sync-button" disabled={!syncTarget.analysis}>
          SYNC <kbd>{keys.sync}</kbd>
        </button>
        <button type="button" className="loop-button">
          LOOP <kbd>{keys.loop}</kbd>
        </button>
        <button type="button" className="jump-button">
          ◀◀ <kbd>{keys.jumpBack}</kbd>
        </button>
        <button type="button" className="jump-button">
          ▶▶ <kbd>{keys.jumpForward}</kbd>
        </button>
      </div>
      <div className="eq">
        {EQ_BANDS.map(([band, down, up]) => (
          <label key={band}>
            <span className="knob">
              <i />
            </span>
            <output>0 dB</output>
            <small>
              {band} <kbd>{keys[down]}</kbd>/<kbd>{keys[up]}</kbd>
            </small>
          </label>
        ))}
      </div>
    </section>
  );
}
