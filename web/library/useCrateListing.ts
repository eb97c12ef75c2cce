// The crate list as the library last read it, the active crate and selected row (positions,
// not names), the browser's status word, and the change-stamp poll that lists again when
// something on disk changed.
import { readItem } from '../storage/pageStorage';
import { useCallback, useEffect, useRef, useState } from 'react';
import { libraryStamp, listCrates } from '../bridge/NativeBridge';
import type { CrateInfo } from '../bridge/types';

export const ACTIVE_CRATE_KEY = 'corvalane-active-crate';
export const activeTrackKey = (crateName: string) => `corvalane-active-track:${crateName}`;

/** How often the change stamp is read (ms). */
export const STAMP_POLL_MS = 5000;

export interface CrateListing {
  crates: CrateInfo[];
  status: string;
  setStatus(status: string): void;
  activePosition: number;
  setActivePosition(position: number | ((position: number) => number)): void;
  selectedPosition: number;
  setSelectedPosition(position: number | ((position: number) => number)): void;
  /** Lists again; with a crate name, makes it active and selects the named track's row. */
  refreshCrates(crateName?: string, trackName?: string): Promise<void>;
  /** Shows a crate in a new order at once, before (or without) the next listing. */
  showOrder(crateName: string, tracks: string[]): void;
}

/**
 * `shownFiles` gives the file names of a crate's rows as the browser shows them now
 * (search and sort applied), so a refresh can select a named track among them.
 */
export function useCrateListing(shownFiles: (crate: CrateInfo) => readonly string[]): CrateListing {
  const [crates, setCrates] = useState<CrateInfo[]>([]);
  const [status, setStatus] = useState('CONNECTING');
  const [activePosition, setActivePosition] = useState(0);
  const [selectedPosition, setSelectedPosition] = useState(0);
  const restored = useRef(false);
  const listed = useRef<CrateInfo[]>([]);
  const rowsOf = useRef(shownFiles);
  rowsOf.current = shownFiles;

  const refreshCrates = useCallback(async (crateName?: string, trackName?: string) => {
    let result: CrateInfo[];
    try {
      result = await listCrates();
    } catch {
      setStatus('LIBRARY OFFLINE');
      return;
    }
    // An equal listing keeps the current list, so nothing is drawn again.
    if (JSON.stringify(result) !== JSON.stringify(listed.current)) {
      listed.current = result;
      setCrates(result);
    }
    const select = (name: string, track: string | null | undefined) => {
      const position = result.findIndex((crate) => crate.name === name);
      if (position < 0) return;
      setActivePosition(position);
      const row = track ? rowsOf.current(result[position]).indexOf(track) : -1;
      setSelectedPosition(Math.max(0, row));
    };
    if (crateName !== undefined) {
      select(crateName, trackName);
    } else if (!restored.current) {
      restored.current = true;
      const stored = readItem(ACTIVE_CRATE_KEY);
      if (stored !== null) select(stored, readItem(activeTrackKey(stored)));
    }
    setStatus('READY');
  }, []);

  const showOrder = useCallback((crateName: string, tracks: string[]) => {
    // The shown list is what a listing is compared with, so a failed save that lists the
    // stored order again replaces this one.
    const shown = listed.current.map((crate) =>
      crate.name === crateName ? { ...crate, tracks } : crate,
    );
    listed.current = shown;
    setCrates(shown);
  }, []);

  useEffect(() => {
    // Nothing remembered yet: the first stamp always lists.
    let last: number | undefined | null = null;
    let mounted = true;
    const poll = async () => {
      let stamp: number | undefined;
      try {
        stamp = await libraryStamp();
      } catch {
        stamp = undefined;
      }
      if (!mounted || (stamp !== undefined && stamp === last)) return;
      last = stamp;
      // A failing stamp lists at every poll; polls never wait for a listing.
      void refreshCrates();
    };
    void poll();
    const timer = window.setInterval(() => void poll(), STAMP_POLL_MS);
    return () => {
      mounted = false;
      window.clearInterval(timer);
    };
  }, [refreshCrates]);

  return {
    crates,
    status,
    setStatus,
    activePosition,
    setActivePosition,
    selectedPosition,
    setSelectedPosition,
    refreshCrates,
    showOrder,
  };
}
