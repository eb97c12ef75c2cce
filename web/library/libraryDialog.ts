// The browser's one confirmation and edit dialog, and what submitting it does: each action
// is one native command followed by a fresh listing; a refusal keeps the dialog open with
// its value for another try.
import { removeItem, writeItem } from '../storage/pageStorage';
import { trackKeyStorageKey } from '../analysis/trackKey';
import { announceTrackStoreChange, moveTrackStorage } from '../analysis/trackStore';
import {
  copyTrackToCrate,
  deleteCrate,
  deleteTrack,
  moveTrackToCrate,
  renameCrate,
  renameTrack,
} from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import { ACTIVE_CRATE_KEY, activeTrackKey } from './useCrateListing';

export type DialogAction = 'rename' | 'delete' | 'copy' | 'move' | 'key';
export type DialogKind = 'crate' | 'track';

export interface LibraryDialog {
  action: DialogAction;
  kind: DialogKind;
  /** The crate's name, or the track's file name. */
  name: string;
  /** The crate the dialog acts in. */
  crate: string;
  /** The edited name (rename) or the chosen Camelot code (key); "" otherwise. */
  value: string;
  /** The destination crate (copy, move); "" otherwise. */
  target: string;
}

/** What submitting a dialog may change in the browser around it. */
export interface DialogEffects {
  setStatus(status: string): void;
  /** Replaces the open dialog; null closes it. */
  setDialog(dialog: LibraryDialog | null): void;
  refreshCrates(crateName?: string, trackName?: string): Promise<void>;
  setActivePosition(update: (position: number) => number): void;
  setSelectedPosition(update: number | ((position: number) => number)): void;
}

const stepBack = (position: number) => Math.max(0, position - 1);

/** The library's audio extensions; the native list (src/library/names.cpp) must match. */
const AUDIO_EXTENSIONS = new Set(['mp3', 'wav', 'm4a', 'aac', 'ogg', 'flac']);

/** The text after the last "." of a name, none when there is no "." past its first character. */
function extensionOf(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : null;
}

const isAudioName = (name: string) =>
  AUDIO_EXTENSIONS.has((extensionOf(name) ?? '').replace(/[A-Z]/g, (c) => c.toLowerCase()));

/**
 * The file name a rename asks for ends up as, by the native rule: a new name without an
 * extension, or one that would no longer be audio ("Mr. X - Intro"), takes the current
 * name's extension.
 */
export function renamedTrackFile(current: string, newName: string): string {
  const old = extensionOf(current);
  if (old === null) return newName;
  let wanted = newName;
  if (extensionOf(wanted) === null) wanted += `.${old}`;
  if (!isAudioName(wanted)) wanted += `.${old}`;
  return wanted;
}

export async function submitLibraryDialog(
  dialog: LibraryDialog,
  effects: DialogEffects,
): Promise<void> {
  const { action, kind, name, crate } = dialog;
  const verb = action.toUpperCase();
  effects.setStatus(`${verb} IN PROGRESS`);
  let refreshCrate: string | undefined;
  let refreshTrack: string | undefined;
  try {
    if (action === 'rename' && kind === 'crate') {
      const newName = dialog.value.trim();
      if (newName === '' || newName === name) {
        effects.setDialog(null);
        return;
      }
      await renameCrate(name, newName);
      writeItem(ACTIVE_CRATE_KEY, newName);
      effects.setStatus('CRATE RENAMED');
      refreshCrate = newName;
    } else if (action === 'rename') {
      const newName = dialog.value.trim();
      if (newName === '') return;
      // The proposed value is the display name, so an untouched dialog would ask for the
      // track's own file name again and be refused; like a crate's, it just closes.
      if (renamedTrackFile(name, newName) === name) {
        effects.setDialog(null);
        return;
      }
      const final = await renameTrack(crate, name, newName);
      moveTrackStorage(name, final);
      writeItem(activeTrackKey(crate), final);
      effects.setStatus('TRACK RENAMED');
      refreshCrate = crate;
      refreshTrack = final;
    } else if (action === 'key') {
      if (dialog.value) writeItem(trackKeyStorageKey(name), dialog.value);
      else removeItem(trackKeyStorageKey(name));
      announceTrackStoreChange();
      effects.setDialog(null);
      effects.setStatus(dialog.value ? `KEY SET TO ${dialog.value}` : 'KEY WILL BE RE-DETECTED');
      return;
    } else if (action === 'delete' && kind === 'crate') {
      await deleteCrate(name);
      removeItem(activeTrackKey(name));
      effects.setActivePosition(stepBack);
      effects.setSelectedPosition(0);
      effects.setStatus('CRATE DELETED');
    } else if (action === 'delete') {
      await deleteTrack(crate, name);
      effects.setSelectedPosition(stepBack);
      effects.setStatus('TRACK DELETED');
    } else if (action === 'copy') {
      await copyTrackToCrate(crate, dialog.target, name);
      effects.setStatus(`COPIED TO ${dialog.target.toUpperCase()}`);
    } else {
      await moveTrackToCrate(crate, dialog.target, name);
      effects.setSelectedPosition(stepBack);
      effects.setStatus(`MOVED TO ${dialog.target.toUpperCase()}`);
    }
  } catch (error) {
    // The dialog stays as it is, value and all, and nothing is listed again.
    effects.setStatus(`${verb} FAILED: ${errorText(error)}`);
    return;
  }
  effects.setDialog(null);
  await effects.refreshCrates(refreshCrate, refreshTrack);
}
