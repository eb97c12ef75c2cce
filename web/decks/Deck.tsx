// One deck of the console: it owns a DeckEngine, follows the console's requests (load,
// tempo, sync link, volume), takes its row of the key table and draws its panel.
import { useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { DECK_KEYS } from '../shell/deckKeys';
import { useDeckProbe } from './automationProbe';
import { deckCommands } from './deckKeyActions';
import { DeckEngine } from './DeckEngine';
import { DeckDisplay, DeckEqualiser, DeckHead } from './DeckPanel';
import { DeckGridTools, DeckTransport } from './DeckControls';
import { beatPosition } from './beatGrid';
import { deckClasses } from './deckStatus';
import type {
  DeckFxTag,
  DeckId,
  DeckSnapshot,
  JogRequest,
  LoadRequest,
  UnlinkRequest,
} from './deckTypes';
import { EMPTY_TRACK } from './deckTypes';
import { formatClock } from './formatters';
import { loadTrack } from './loadTrack';
import { PanelBoundary } from '../shell/PanelBoundary';
import { useDeckKeys } from './useDeckKeys';
import { useSwipeNudge } from './useSwipeNudge';
import './deck.css';

export interface DeckProps {
  id: DeckId;
  /** Owned by the console, so a panel that fails to draw never stops the deck's sound. */
  engine: DeckEngine;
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

/**
 * What the panel shows of the position: remaining time (the progress bar moves with it),
 * beat and bars to the phrase. A change repaints the panel. Without an analysis the beat is
 * left out, so the remaining time still counts down.
 */
function displaySignature(deck: DeckEngine, position: number): string {
  const remaining = formatClock(Math.max(0, deck.duration - position));
  if (!deck.analysis) return remaining;
  const beat = beatPosition(deck.analysis, position);
  return `${remaining}|${beat.beat}|${beat.barsToPhrase}`;
}

/**
 * The deck's wiring (requests, keys, refresh loop) stays mounted whatever its panel does;
 * the panel itself draws inside its own boundary.
 */
export function Deck(props: DeckProps) {
  const { id, engine, context, destination, tempoFactor, volume } = props;
  useSyncExternalStore(engine.subscribe, engine.getVersion);

  const latest = useRef(props);
  useLayoutEffect(() => {
    latest.current = props;
    engine.onScope = props.onScope;
    engine.syncTarget = props.syncTarget;
    engine.displaySignature = (position) => displaySignature(engine, position);
  });

  // Until the mixer gives each deck its effect rack, a deck plays to the context's output.
  const output = destination ?? context?.destination ?? null;
  useEffect(() => engine.attach(context, output), [engine, context, output]);
  useEffect(() => engine.applyTempoFactor(tempoFactor), [engine, tempoFactor]);
  useEffect(() => engine.setVolume(volume), [engine, volume]);
  const unlinkNonce = props.unlinkRequest.nonce;
  useEffect(() => engine.unlink(), [engine, unlinkNonce]);

  // A load request is taken once, when its nonce is new; one arriving while the deck
  // plays is dropped, not kept for later.
  const handledLoad = useRef<number | null>(null);
  const request = props.loadRequest;
  useEffect(() => {
    if (!request || request.nonce === handledLoad.current) return;
    handledLoad.current = request.nonce;
    void loadTrack(engine, request.file, request.source, latest.current.tempoFactor);
  }, [engine, request]);

  // A jog from the console (nudge-mode arrows, a swipe on the scope) is one step when its
  // nonce is new and it names this deck; its nonce is the page time of the press.
  const jog = props.jogRequest;
  const handledJog = useRef(jog?.nonce ?? null);
  useEffect(() => {
    if (!jog || jog.deck !== id || jog.nonce === handledJog.current) return;
    handledJog.current = jog.nonce;
    engine.moves.jog(jog.direction, jog.nonce);
  }, [engine, id, jog]);
  const onSwipe = useSwipeNudge((direction) => engine.moves.jog(direction));

  // The refresh loop: every animation frame while playing (the engine keeps to 100 ms).
  const playing = engine.playing;
  useEffect(() => {
    if (!playing) return;
    let frame = requestAnimationFrame(function refresh(time) {
      engine.tick(time);
      frame = requestAnimationFrame(refresh);
    });
    return () => cancelAnimationFrame(frame);
  }, [engine, playing]);

  const commands = useMemo(
    () =>
      deckCommands(engine, {
        get: () => latest.current.volume,
        set: (value) => latest.current.onVolumeChange(value),
      }),
    [engine],
  );
  const keys = DECK_KEYS[id];
  useDeckKeys(keys, commands, () => engine.cueUp());
  useDeckProbe(id, engine);

  return (
    <PanelBoundary name={`DECK ${id}`}>
      <DeckFace {...props} onSwipe={onSwipe} />
    </PanelBoundary>
  );
}

function DeckFace(
  props: DeckProps & {
    onSwipe: ReturnType<typeof useSwipeNudge>;
  },
) {
  const { id, engine, fx, onSwipe } = props;
  const position = engine.playing ? engine.position() : engine.positionDisplay;
  const empty = engine.track === EMPTY_TRACK;
  return (
    <section
      className={deckClasses(engine, id, fx.armed)}
      aria-label={`Deck ${id}`}
      data-keylock={engine.keylock ? 'on' : 'off'}
    >
      <DeckHead
        id={id}
        deck={engine}
        position={position}
        fx={fx}
        nudging={props.nudging}
        onToggleNudge={props.onToggleNudge}
      />
      <DeckDisplay
        deck={engine}
        position={position}
        otherSynced={props.syncTarget.synced}
        onSetBpm={props.onSetBpm}
        onRequestLoad={props.onRequestLoad}
        onSwipe={onSwipe}
      />
      <DeckTransport
        id={id}
        deck={engine}
        syncTarget={props.syncTarget}
        version={engine.stateVersion}
      />
      {!empty && <DeckEqualiser id={id} deck={engine} version={engine.stateVersion} />}
      {!empty && <DeckGridTools id={id} deck={engine} version={engine.stateVersion} />}
    </section>
  );
}
