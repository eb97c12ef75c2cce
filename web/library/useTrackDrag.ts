// Dragging a track by its handle: onto another row to reorder the crate, onto another
// crate's tab to move it there (Alt held at the release: copy). The pointer is followed on
// the window from the press to the release or cancel of that pointer.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { copyTrackToCrate, moveTrackToCrate } from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import type { CrateInfo } from '../bridge/types';
import { dropOutcome } from './trackMoves';
import type { CrateListing } from './useCrateListing';
import type { OrderSaver } from './useLibraryEditing';

export interface TrackDrag {
  /** The dragged track's file name, for drawing. */
  dragged: string | null;
  /** The other row under the pointer. */
  overTrack: string | null;
  /** Another crate's tab under the pointer. */
  overCrate: string | null;
  start(event: ReactPointerEvent, track: string): void;
}

/** The track row and crate tab under a window point. */
function under(x: number, y: number): { track: string | null; crate: string | null } {
  const element = document.elementFromPoint(x, y);
  return {
    track: element?.closest('button[data-track]')?.getAttribute('data-track') ?? null,
    crate: element?.closest('button[data-crate]')?.getAttribute('data-crate') ?? null,
  };
}

export function useTrackDrag(
  activeCrate: CrateInfo | undefined,
  inCrateOrder: boolean,
  listing: CrateListing,
  saveOrder: OrderSaver,
): TrackDrag {
  const [dragged, setDragged] = useState<string | null>(null);
  const [overTrack, setOverTrack] = useState<string | null>(null);
  const [overCrate, setOverCrate] = useState<string | null>(null);
  // The release handler reads these, not the render's values, which may be stale by then.
  const draggedNow = useRef<string | null>(null);
  const latest = useRef({ activeCrate, listing, saveOrder });
  latest.current = { activeCrate, listing, saveOrder };
  const stop = useRef<(() => void) | null>(null);

  useEffect(() => () => stop.current?.(), []);

  const drop = async (track: string, target: string, copy: boolean) => {
    const { activeCrate: crate, listing: now } = latest.current;
    if (!crate) return;
    now.setStatus(copy ? 'COPYING TRACK' : 'MOVING TRACK');
    try {
      if (copy) await copyTrackToCrate(crate.name, target, track);
      else await moveTrackToCrate(crate.name, target, track);
    } catch (error) {
      now.setStatus(`${copy ? 'COPY' : 'MOVE'} FAILED: ${errorText(error)}`);
      return;
    }
    await now.refreshCrates();
    now.setStatus(`${copy ? 'COPIED' : 'MOVED'} TO ${target.toUpperCase()}`);
  };

  const start = (event: ReactPointerEvent, track: string) => {
    if (!inCrateOrder || !activeCrate) return;
    event.preventDefault();
    event.stopPropagation();
    stop.current?.();
    const pointer = event.pointerId;
    draggedNow.current = track;
    setDragged(track);

    const end = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      stop.current = null;
      draggedNow.current = null;
      setDragged(null);
      setOverTrack(null);
      setOverCrate(null);
    };
    const onMove = (move: PointerEvent) => {
      if (move.pointerId !== pointer) return;
      const hovered = under(move.clientX, move.clientY);
      const crateName = latest.current.activeCrate?.name;
      setOverTrack(hovered.track !== draggedNow.current ? hovered.track : null);
      setOverCrate(hovered.crate !== crateName ? hovered.crate : null);
    };
    const onUp = (up: PointerEvent) => {
      if (up.pointerId !== pointer) return;
      const moved = draggedNow.current;
      const crate = latest.current.activeCrate;
      end();
      if (moved === null || !crate) return;
      const hovered = under(up.clientX, up.clientY);
      const outcome = dropOutcome({
        crate: crate.name,
        order: crate.tracks,
        dragged: moved,
        overTrack: hovered.track,
        overCrate: hovered.crate,
        altKey: up.altKey,
      });
      if (outcome?.kind === 'reorder') {
        void latest.current.saveOrder(crate.name, outcome.order, outcome.order.indexOf(moved));
      } else if (outcome) {
        void drop(moved, outcome.crate, outcome.kind === 'copy');
      }
    };
    const onCancel = (cancel: PointerEvent) => {
      if (cancel.pointerId === pointer) end();
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    stop.current = end;
  };

  return { dragged, overTrack, overCrate, start };
}
