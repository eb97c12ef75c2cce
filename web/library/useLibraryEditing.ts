// The editing state of the library browser: the one dialog, the one context menu, the
// new-crate form, the keyboard move of the selected track, and the crate menu's pickers.
import { useEffect, useState } from 'react';
import { storedKey } from '../analysis/trackKey';
import {
  addToCrate,
  createCrate,
  pickMusicFiles,
  pickMusicFolder,
  reorderTracks,
} from '../bridge/NativeBridge';
import type { CrateInfo } from '../bridge/types';
import {
  submitLibraryDialog,
  type DialogAction,
  type DialogKind,
  type LibraryDialog,
} from './libraryDialog';
import { swappedOrder } from './trackMoves';
import { cleanTrackName } from './trackName';
import type { CrateListing } from './useCrateListing';

export interface LibraryContextMenu {
  kind: DialogKind;
  /** The crate's name, or the track's file name. */
  name: string;
  crate: string;
  /** The pointer at the right-click, in the window's client coordinates. */
  x: number;
  y: number;
}

/** What a dialog acts on: a crate (name = crate) or a track of a crate. */
export interface DialogSubject {
  name: string;
  crate: string;
}

export interface EditingState {
  crates: readonly CrateInfo[];
  activeCrate: CrateInfo | undefined;
  /** The selected track's file name. */
  selectedTrack: string | undefined;
  /** Rows in crate order, unfiltered: the only view in which tracks may be moved. */
  inCrateOrder: boolean;
}

export type OrderSaver = (crate: string, order: string[], selectedPlace: number) => Promise<void>;

/** Shows a new order at once and saves it; a refused save lists the stored order again. */
export function useOrderSaver(listing: CrateListing): OrderSaver {
  const { showOrder, setSelectedPosition, setStatus, refreshCrates } = listing;
  return async (crate, order, selectedPlace) => {
    showOrder(crate, order);
    setSelectedPosition(selectedPlace);
    setStatus('SAVING ORDER');
    try {
      await reorderTracks(crate, order);
      setStatus('ORDER SAVED');
    } catch {
      await refreshCrates();
      setStatus('ORDER FAILED');
    }
  };
}

export function useLibraryEditing(state: EditingState, listing: CrateListing) {
  const { crates, activeCrate, selectedTrack, inCrateOrder } = state;
  const { setStatus, refreshCrates } = listing;
  const [dialog, setDialog] = useState<LibraryDialog | null>(null);
  const [menu, setMenu] = useState<LibraryContextMenu | null>(null);
  const [creating, setCreating] = useState(false);
  const [newCrateName, setNewCrateName] = useState('');
  const saveOrder = useOrderSaver(listing);
  // A key cleared by hand is detected again by a fresh background scan.
  const [keyScanRound, setKeyScanRound] = useState(0);

  // Any click anywhere closes the menu; clicks inside it stop before the window.
  const menuOpen = menu !== null;
  useEffect(() => {
    if (!menuOpen) return;
    const close = () => setMenu(null);
    window.addEventListener('click', close);
    return () => window.removeEventListener('click', close);
  }, [menuOpen]);

  const openDialog = (action: DialogAction, kind: DialogKind, subject?: DialogSubject) => {
    const crate = subject?.crate ?? activeCrate?.name;
    const name = subject?.name ?? (kind === 'crate' ? crate : selectedTrack);
    if (crate === undefined || name === undefined) return;
    let value = '';
    if (action === 'rename') value = kind === 'crate' ? name : cleanTrackName(name);
    if (action === 'key') value = storedKey(name);
    const target =
      action === 'copy' || action === 'move'
        ? (crates.find((other) => other.name !== crate)?.name ?? '')
        : '';
    setMenu(null);
    setDialog({ action, kind, name, crate, value, target });
  };

  const submitDialog = async (submitted: LibraryDialog) => {
    await submitLibraryDialog(submitted, {
      setStatus,
      setDialog,
      refreshCrates,
      setActivePosition: listing.setActivePosition,
      setSelectedPosition: listing.setSelectedPosition,
    });
    if (submitted.action === 'key' && !submitted.value) setKeyScanRound((round) => round + 1);
  };

  /** Shift+ArrowUp (−1) or Shift+ArrowDown (+1): one place up or down in the crate. */
  const moveSelectedTrack = (step: -1 | 1) => {
    if (!inCrateOrder || !activeCrate || selectedTrack === undefined) return;
    const place = activeCrate.tracks.indexOf(selectedTrack);
    const order = swappedOrder(activeCrate.tracks, place, step);
    if (order) void saveOrder(activeCrate.name, order, place + step);
  };

  const submitNewCrate = async () => {
    const name = newCrateName.trim();
    if (name === '') return;
    setStatus('CREATING');
    try {
      await createCrate(name);
    } catch {
      setStatus('CREATE FAILED');
      return;
    }
    setNewCrateName('');
    setCreating(false);
    await refreshCrates();
    setStatus('CREATED');
  };

  // The pickers' and the copy's failures are not shown here: the copy reports as a folder
  // import, and the change stamp brings the new tracks into the list.
  const addFolder = (crate: string) =>
    pickMusicFolder()
      .then((folder) => (folder ? addToCrate(crate, [folder]) : null))
      .catch(() => undefined);
  const addTracks = (crate: string) =>
    pickMusicFiles()
      .then((files) => (files && files.length > 0 ? addToCrate(crate, files) : null))
      .catch(() => undefined);

  return {
    dialog,
    setDialog,
    openDialog,
    submitDialog,
    keyScanRound,
    menu,
    setMenu,
    moveSelectedTrack,
    saveOrder,
    newCrate: {
      open: creating,
      text: newCrateName,
      setText: setNewCrateName,
      toggle: () => setCreating((open) => !open),
      close: () => {
        setCreating(false);
        setNewCrateName('');
      },
      submit: submitNewCrate,
    },
    addFolder,
    addTracks,
  };
}

export type LibraryEditing = ReturnType<typeof useLibraryEditing>;
