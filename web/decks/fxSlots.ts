// The effect catalogue, the four key slots and the effect target cycle.
import { readItem, writeItem } from '../storage/pageStorage';
import type { DeckFxTag, DeckId } from './deckTypes';

export type FxKind =
  | 'filter'
  | 'echo'
  | 'reverb'
  | 'roll'
  | 'spiral'
  | 'lowpass'
  | 'flanger'
  | 'phaser'
  | 'gate'
  | 'noise';

export interface FxCatalogueEntry {
  kind: FxKind;
  name: string;
  note: string;
  exclusive?: true;
}

export const FX_CATALOGUE: readonly FxCatalogueEntry[] = [
  {
    kind: 'filter',
    name: 'Filter',
    note: 'High-pass sweep that thins the track out, for build-ups.',
  },
  { kind: 'echo', name: 'Echo', note: 'Half-beat echoes that ring out when you let go.' },
  { kind: 'reverb', name: 'Reverb', note: 'Space and a long tail; the bass stays dry.' },
  {
    kind: 'roll',
    name: 'Roll',
    note: 'Repeats the quarter-beat you pressed on. Plays alone.',
    exclusive: true,
  },
  { kind: 'spiral', name: 'Spiral', note: 'Echoes that speed up and climb in pitch.' },
  { kind: 'lowpass', name: 'Lowpass', note: 'Muffles the track, like it’s in the next room.' },
  { kind: 'flanger', name: 'Flanger', note: 'A slow jet-plane sweep over two bars.' },
  { kind: 'phaser', name: 'Phaser', note: 'A swirling, watery sweep over a bar.' },
  { kind: 'gate', name: 'Gate', note: 'Chops the sound into 1/16 notes.' },
  { kind: 'noise', name: 'Noise', note: 'A white-noise riser that builds over a bar.' },
];

export const FX_BY_KIND: Readonly<Record<FxKind, FxCatalogueEntry>> = Object.fromEntries(
  FX_CATALOGUE.map((entry) => [entry.kind, entry]),
) as Record<FxKind, FxCatalogueEntry>;

/** Element i belongs to key i + 1 and pad i + 1. */
export type FxSlots = [FxKind, FxKind, FxKind, FxKind];

export const DEFAULT_FX_SLOTS: Readonly<FxSlots> = ['filter', 'echo', 'reverb', 'roll'];

export type FxTarget = null | 'A' | 'B' | 'AB';

export const FX_TARGETS: readonly FxTarget[] = [null, 'A', 'B', 'AB'];

const FX_SLOTS_KEY = 'corvalane-fx-slots';

/** The target one place on (+1) or back (−1) in the cycle off, A, B, A and B. */
export function stepFxTarget(current: FxTarget, step: 1 | -1): FxTarget {
  return FX_TARGETS[(FX_TARGETS.indexOf(current) + step + 4) % 4];
}

const isKind = (value: unknown): value is FxKind =>
  typeof value === 'string' && Object.hasOwn(FX_BY_KIND, value);

/** The stored slots, or a fresh copy of the defaults when storage holds nothing usable. */
export function loadFxSlots(): FxSlots {
  try {
    const parsed: unknown = JSON.parse(readItem(FX_SLOTS_KEY) ?? 'null');
    if (Array.isArray(parsed) && parsed.length === 4 && parsed.every(isKind)) {
      return parsed as FxSlots;
    }
  } catch {
    // unreadable storage or text: the defaults
  }
  return [...DEFAULT_FX_SLOTS];
}

export function saveFxSlots(slots: FxSlots): void {
  writeItem(FX_SLOTS_KEY, JSON.stringify(slots));
}

/** Whether a deck is armed, and the upper-case names of the pads playing on it. */
export function deckFxTag(
  deck: DeckId,
  target: FxTarget,
  pads: ReadonlySet<number>,
  slots: FxSlots,
): DeckFxTag {
  const armed = target === deck || target === 'AB';
  if (!armed) return { armed, names: [] };
  const names = [...pads]
    .sort((a, b) => a - b)
    .map((pad) => FX_BY_KIND[slots[pad - 1]].name.toUpperCase());
  return { armed, names };
}
