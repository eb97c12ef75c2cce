// The rows the library shows for a crate: filtered by the search text, sorted by crate order,
// tempo or key, each with its stored tempo, key and harmonic mark against the other deck.
import { harmonicRelation, type HarmonicRelation } from '../analysis/camelot';
import { storedKey } from '../analysis/trackKey';
import { lookupTrackBpm } from '../analysis/trackStore';

export type TrackSort = 'serial' | 'bpm' | 'key';

export interface TrackRow {
  file: string;
  /** Position in crate order. */
  index: number;
  /** Stored tempo, 0 without one. */
  bpm: number;
  /** Stored Camelot code, "" without one. */
  key: string;
  mark: HarmonicRelation | null;
}

/** The track on the other deck that rows are marked against. */
export interface HarmonicReference {
  track: string;
  /** Its stored key, "" without one. */
  key: string;
  /** Its tempo, 0 without one. */
  bpm: number;
}

export function harmonicReference(track: string | undefined): HarmonicReference | null {
  if (!track) return null;
  return { track, key: storedKey(track), bpm: lookupTrackBpm(track) };
}

/** Sort keys stand in for what is missing: no mark ranks 9, no tempo is 999 BPM away. */
const NO_MARK_RANK = 9;
const NO_TEMPO_DISTANCE = 999;

const CAMELOT = /^(\d{1,2})([AB])$/;

/** 1A, 1B, 2A … 12B as 2, 3, 4 … 25; Infinity for a missing or malformed key (sorted last). */
function keyIndex(key: string): number {
  const match = CAMELOT.exec(key);
  const number = match ? Number(match[1]) : 0;
  if (!match || number < 1 || number > 12) return Infinity;
  return number * 2 + (match[2] === 'B' ? 1 : 0);
}

/** Ascending tempo with rows that have none last (Infinity − Infinity is NaN: equal). */
const tempoOrder = (a: TrackRow, b: TrackRow) => (a.bpm || Infinity) - (b.bpm || Infinity) || 0;

const byName = (a: TrackRow, b: TrackRow) => a.file.localeCompare(b.file);

function comparator(
  sort: TrackSort,
  reference: HarmonicReference | null,
): ((a: TrackRow, b: TrackRow) => number) | null {
  if (sort === 'bpm') return (a, b) => tempoOrder(a, b) || byName(a, b);
  if (sort !== 'key') return null;
  if (reference?.key) {
    const rank = (row: TrackRow) => row.mark?.rank ?? NO_MARK_RANK;
    const distance = (row: TrackRow) =>
      row.bpm ? Math.abs(row.bpm - reference.bpm) : NO_TEMPO_DISTANCE;
    return (a, b) => rank(a) - rank(b) || distance(a) - distance(b);
  }
  return (a, b) => {
    const ka = keyIndex(a.key);
    const kb = keyIndex(b.key);
    if (ka !== kb) return ka === Infinity ? 1 : kb === Infinity ? -1 : ka - kb;
    return tempoOrder(a, b);
  };
}

/**
 * The crate's tracks whose file name contains the search text (letter case ignored,
 * extension included), sorted; ties keep crate order.
 */
export function shownRows(
  tracks: readonly string[],
  search: string,
  sort: TrackSort,
  reference: HarmonicReference | null,
): TrackRow[] {
  const needle = search.toLowerCase();
  const rows: TrackRow[] = [];
  tracks.forEach((file, index) => {
    if (!file.toLowerCase().includes(needle)) return;
    const key = storedKey(file);
    const mark =
      reference?.key && file !== reference.track ? harmonicRelation(reference.key, key) : null;
    rows.push({ file, index, bpm: lookupTrackBpm(file), key, mark });
  });
  const compare = comparator(sort, reference);
  // Array.prototype.sort is stable: ties keep crate order.
  return compare ? rows.sort(compare) : rows;
}
