import { useRef } from 'react';
import type { DeckSnapshot } from './deckTypes';

/** Bars of phase apart that count as lined up: tighter to lock than to stay locked. */
const LOCK_IN = 0.015;
const STAY_LOCKED = 0.03;
/** BPM apart that still count as the same tempo. */
const SAME_TEMPO = 0.05;

const wrap = (value: number) => value - Math.floor(value);

/** Whether both playing, analysed decks share tempo and bar phase; `wasLocked` adds hysteresis. */
export function phaseLocked(a: DeckSnapshot, b: DeckSnapshot, wasLocked: boolean): boolean {
  if (!a.analysis || !b.analysis || !a.playing || !b.playing) return false;
  const t = Math.max(a.clock, b.clock);
  const phase = (deck: DeckSnapshot) => {
    const bpm = deck.analysis!.bpm;
    const position = deck.time + (t - deck.clock) * deck.rate;
    return wrap((position - deck.analysis!.downbeat) / (240 / bpm));
  };
  if (Math.abs(a.analysis.bpm * a.rate - b.analysis.bpm * b.rate) >= SAME_TEMPO) return false;
  const d = Math.abs(phase(a) - phase(b));
  return Math.min(d, 1 - d) < (wasLocked ? STAY_LOCKED : LOCK_IN);
}

/** Phase lock on every render, remembering the last result. */
export function usePhaseLock(a: DeckSnapshot, b: DeckSnapshot): boolean {
  const memory = useRef(false);
  const locked = phaseLocked(a, b, memory.current);
  memory.current = locked;
  return locked;
}
