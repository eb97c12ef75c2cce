// The mixer strip between the decks: volume faders, the crossfader and the effect panel.
import type { CSSProperties } from 'react';
import type { DeckId } from '../decks/deckTypes';
import { FX_BY_KIND, type FxSlots, type FxTarget } from '../decks/fxSlots';
import { DECK_KEYS } from './deckKeys';
import { shownLabel } from './platform';

const TARGET_NAMES: Readonly<Record<string, string>> = {
  null: 'Off',
  A: 'Deck A',
  B: 'Deck B',
  AB: 'A + B',
};

export interface MixerStripProps {
  volumes: Readonly<Record<DeckId, number>>;
  onVolume(deck: DeckId, volume: number): void;
  mix: number;
  onMix(mix: number): void;
  crossfaderOn: boolean;
  jogActive: boolean;
  fxTarget: FxTarget;
  onStepFx(step: 1 | -1): void;
  fxSlots: FxSlots;
  heldPads: ReadonlySet<number>;
  latchedPads: ReadonlySet<number>;
  onPadDown(pad: number): void;
  onPadUp(pad: number): void;
}

export function MixerStrip(props: MixerStripProps) {
  const { volumes, crossfaderOn, fxTarget } = props;
  return (
    <aside className={`mixer-strip ${props.jogActive ? 'jog-active' : ''}`}>
      <div className="mix-faders">
        {(['A', 'B'] as const).map((deck) => (
          <label key={deck} className={`mix-fader fader-${deck.toLowerCase()}`}>
            <span>{deck}</span>
            <input
              type="range"
              aria-label={`Deck ${deck} volume`}
              min={0}
              max={100}
              value={volumes[deck]}
              style={{ '--volume': `${volumes[deck]}%` } as CSSProperties}
              onChange={(event) => props.onVolume(deck, Number(event.target.value))}
            />
            <output>{volumes[deck]}%</output>
            <small>
              <kbd>{DECK_KEYS[deck].volumeDown}</kbd>/<kbd>{DECK_KEYS[deck].volumeUp}</kbd>
            </small>
          </label>
        ))}
      </div>
      <label
        className={`center-crossfader ${crossfaderOn ? '' : 'off'}`}
        title={
          crossfaderOn
            ? undefined
            : 'Crossfader off: each deck plays at its volume fader. Turn it back on in Settings.'
        }
      >
        <span>
          <b>A</b>
          <em>{crossfaderOn ? 'Crossfade' : 'Crossfader off'}</em>
          <b>B</b>
        </span>
        <input
          type="range"
          aria-label="Crossfader"
          min={0}
          max={100}
          value={crossfaderOn ? props.mix : 50}
          disabled={!crossfaderOn}
          onChange={(event) => props.onMix(Number(event.target.value))}
        />
        <small>
          <kbd>←</kbd>/<kbd>→</kbd>
        </small>
      </label>
      <section className={`fx-panel ${fxTarget ? 'active' : ''}`} aria-label="Effects">
        <button
          type="button"
          className="fx-toggle"
          title={shownLabel(
            'Choose which deck the effects apply to (Tab; ⇧Tab steps back, Esc turns FX off)',
          )}
          onClick={(event) => props.onStepFx(event.shiftKey ? -1 : 1)}
        >
          <span>FX</span>
          <b>{TARGET_NAMES[String(fxTarget)]}</b>
          <kbd>TAB</kbd>
        </button>
        <div className="fx-pads">
          {props.fxSlots.map((kind, index) => {
            const pad = index + 1;
            const entry = FX_BY_KIND[kind];
            const latched = props.latchedPads.has(pad);
            const on = latched || props.heldPads.has(pad);
            return (
              <button
                key={pad}
                type="button"
                disabled={fxTarget === null}
                className={on ? 'active' : undefined}
                title={`${entry.note} Hold to play; ${shownLabel('⇧')} + ${pad} keeps it on. Change the four effects in Settings.`}
                onPointerDown={() => props.onPadDown(pad)}
                onPointerUp={() => props.onPadUp(pad)}
                onPointerLeave={() => props.onPadUp(pad)}
              >
                <kbd>{pad}</kbd>
                <span>{entry.name.toUpperCase()}</span>
                {latched && <small>ON</small>}
              </button>
            );
          })}
        </div>
      </section>
    </aside>
  );
}
