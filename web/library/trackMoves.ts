// Where a track goes when it is moved by the keyboard or dropped after a drag. Pure, so the
// rules can be read (and tested) apart from the pointer and the native side.

/** The order with the track at `place` swapped with its neighbour; null past either end. */
export function swappedOrder(
  order: readonly string[],
  place: number,
  step: -1 | 1,
): string[] | null {
  const other = place + step;
  if (place < 0 || place >= order.length || other < 0 || other >= order.length) return null;
  const moved = [...order];
  [moved[place], moved[other]] = [moved[other], moved[place]];
  return moved;
}

/** What a released drag does. */
export type DropOutcome =
  { kind: 'reorder'; order: string[] } | { kind: 'copy' | 'move'; crate: string } | null;

export interface DropPlace {
  /** The active crate's name and order. */
  crate: string;
  order: readonly string[];
  dragged: string;
  /** The track row under the pointer at the release, if any. */
  overTrack: string | null;
  /** The crate tab under the pointer at the release, if any. */
  overCrate: string | null;
  altKey: boolean;
}

/**
 * A track dropped on another row takes the place that row had before the dragged track was
 * taken out, so it lands after a row below it and before a row above it; dropped on another
 * crate's tab it moves there, or is copied with Alt held. Anything else changes nothing.
 */
export function dropOutcome({
  crate,
  order,
  dragged,
  overTrack,
  overCrate,
  altKey,
}: DropPlace): DropOutcome {
  if (overTrack !== null) {
    const at = order.indexOf(overTrack);
    if (overTrack === dragged || at < 0 || !order.includes(dragged)) return null;
    const moved = order.filter((track) => track !== dragged);
    moved.splice(at, 0, dragged);
    return { kind: 'reorder', order: moved };
  }
  if (overCrate !== null && overCrate !== crate) {
    return { kind: altKey ? 'copy' : 'move', crate: overCrate };
  }
  return null;
}
