// Pure rules of the console root: the tempo master, the default load deck, tempo changes
// and the effect pads. The root and the keyboard routing share them.
import type { DeckId, DeckSnapshot } from '../decks/deckTypes';
import { EMPTY_TRACK } from '../decks/deckTypes';
import { FX_BY_KIND, type FxSlots } from '../decks/fxSlots';

export type TempoFactors = Readonly<Record<DeckId, number>>;

/** The deck whose tempo ⇧↑, ⇧↓ and ⇧0 set, or null when no deck is analysed. */
export function tempoMasterDeck(a: DeckSnapshot, b: DeckSnapshot): DeckId | null {
  if (a.synced || b.synced) {
    if (a.analysis) return 'A';
    return b.analysis ? 'B' : null;
  }
  if (a.playing && a.analysis) return 'A';
  if (b.playing && b.analysis) return 'B';
  if (a.analysis) return 'A';
  if (b.analysis) return 'B';
  return null;
}

/** The deck a load goes to when nothing else chooses: an empty deck, else the idle one. */
export function defaultLoadDeck(a: DeckSnapshot, b: DeckSnapshot): DeckId {
  if (a.track === EMPTY_TRACK) return 'A';
  if (b.track === EMPTY_TRACK) return 'B';
  if (a.playing && !b.playing) return 'B';
  return 'A';
}

/** A deck's tempo as heard: analysed tempo × rate, 0 without an analysis. */
export const currentTempo = (snapshot: DeckSnapshot) =>
  snapshot.analysis ? snapshot.analysis.bpm * snapshot.rate : 0;

/**
 * The tempo factors after asking `deck` to play at `bpm`: the ratio to its current tempo
 * scales that deck, or both while either is synced. Unchanged (the same object) when the
 * deck has no tempo or `bpm` is not a positive finite number.
 */
export function scaleTempoFactors(
  factors: TempoFactors,
  deck: DeckId,
  bpm: number,
  snapshots: Readonly<Record<DeckId, DeckSnapshot>>,
): TempoFactors {
  const current = currentTempo(snapshots[deck]);
  if (!(current > 0) || !Number.isFinite(bpm) || !(bpm > 0)) return factors;
  const ratio = bpm / current;
  if (snapshots.A.synced || snapshots.B.synced) {
    return { A: factors.A * ratio, B: factors.B * ratio };
  }
  return { ...factors, [deck]: factors[deck] * ratio };
}

const isExclusive = (pad: number, slots: FxSlots) => FX_BY_KIND[slots[pad - 1]]?.exclusive === true;

/** Pad n held: an exclusive pad plays alone; any other drops the exclusive ones. */
export function holdPad(held: ReadonlySet<number>, pad: number, slots: FxSlots): Set<number> {
  if (isExclusive(pad, slots)) return new Set([pad]);
  const next = new Set([...held].filter((n) => !isExclusive(n, slots)));
  next.add(pad);
  return next;
}

/** Pad n latched with ⇧: a latched pad unlatches; otherwise the hold rule applies. */
export function latchPad(latched: ReadonlySet<number>, pad: number, slots: FxSlots): Set<number> {
  if (latched.has(pad)) {
    const next = new Set(latched);
    next.delete(pad);
    return next;
  }
  return holdPad(latched, pad, slots);
}

export function releasePad(held: ReadonlySet<number>, pad: number): ReadonlySet<number> {
  if (!held.has(pad)) return held;
  const next = new Set(held);
  next.delete(pad);
  return next;
}
