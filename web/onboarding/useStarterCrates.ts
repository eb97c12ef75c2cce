// The starter crates' state: the manifest, loaded on demand, and the progress of every
// starter download and folder import by id, from the native "corvalane-starter-crate"
// records; downloads one crate or the whole kit, and routes cancels.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  cancelFolderImport,
  cancelStarterCrate,
  downloadStarterCrate,
  listenStarterCrate,
  starterCratesManifest,
} from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';

export interface StarterCrates {
  manifest: StarterManifest | null;
  progress: Readonly<Record<string, StarterProgress>>;
  downloads: readonly StarterProgress[];
  add(crate: StarterCrate): Promise<void>;
  addKit(): Promise<void>;
  kitBusy: boolean;
  /** Why the last kit download could not start (no manifest), until the next try. */
  kitError: string | null;
  cancel(id: string): void;
}

/** How long a failed entry stays in the strip, ms. */
export const FAILED_SHOWN_MS = 8000;

export const FOLDER_IMPORT_PREFIX = 'folder-';

export function isStarterBusy(entry: StarterProgress | undefined): boolean {
  return entry !== undefined && (entry.state === 'downloading' || entry.state === 'unpacking');
}

export function useStarterCrates(
  enabled: boolean,
  onDone: (crate: StarterCrate, result: string) => void,
): StarterCrates {
  const [manifest, setManifest] = useState<StarterManifest | null>(null);
  const [progress, setProgress] = useState<ReadonlyMap<string, StarterProgress>>(() => new Map());
  const [kitBusy, setKitBusy] = useState(false);
  const [kitError, setKitError] = useState<string | null>(null);
  // Read across awaits, so kept beside the state and changed with it.
  const progressNow = useRef<ReadonlyMap<string, StarterProgress>>(progress);
  const manifestNow = useRef<StarterManifest | null>(null);
  const kitBusyNow = useRef(false);
  const onDoneNow = useRef(onDone);
  onDoneNow.current = onDone;
  // The optimistic entry of each download no record has spoken for yet.
  const unanswered = useRef(new Map<string, StarterProgress>());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const update = useCallback((change: (entries: Map<string, StarterProgress>) => void) => {
    const next = new Map(progressNow.current);
    change(next);
    progressNow.current = next;
    setProgress(next);
  }, []);

  // A finished entry leaves after a while, unless a newer record of its id replaced it.
  const put = useCallback(
    (record: StarterProgress) => {
      update((entries) => entries.set(record.id, record));
      if (record.state !== 'failed' && record.state !== 'cancelled') return;
      const timer = setTimeout(
        () => {
          timers.current.delete(timer);
          if (progressNow.current.get(record.id) !== record) return;
          update((entries) => entries.delete(record.id));
        },
        record.state === 'failed' ? FAILED_SHOWN_MS : 0,
      );
      timers.current.add(timer);
    },
    [update],
  );

  useEffect(() => {
    let mounted = true;
    let release: (() => void) | undefined;
    listenStarterCrate((record) => {
      unanswered.current.delete(record.id);
      put(record);
    })
      .then((unlisten) => {
        if (mounted) release = unlisten;
        else unlisten();
      })
      .catch(() => undefined);
    const pending = timers.current;
    return () => {
      mounted = false;
      release?.();
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, [put]);

  const hold = useCallback((loaded: StarterManifest) => {
    manifestNow.current = loaded;
    setManifest(loaded);
  }, []);

  // Asked for once enabled; an answer that comes after the menu closed is dropped, so the
  // next opening asks again.
  useEffect(() => {
    if (!enabled || manifest) return;
    let wanted = true;
    starterCratesManifest()
      .then((loaded) => {
        if (wanted && !manifestNow.current) hold(loaded);
      })
      .catch(() => undefined);
    return () => {
      wanted = false;
    };
  }, [enabled, manifest, hold]);

  const add = useCallback(
    async (crate: StarterCrate) => {
      if (isStarterBusy(progressNow.current.get(crate.id))) return;
      const entry: StarterProgress = {
        id: crate.id,
        crateName: crate.name,
        received: 0,
        totalBytes: crate.zip.size,
        state: 'downloading',
        error: null,
      };
      unanswered.current.set(crate.id, entry);
      update((entries) => entries.set(crate.id, entry));
      try {
        const result = await downloadStarterCrate(crate);
        onDoneNow.current(crate, result);
      } catch (error) {
        // Refused before the native side sent anything (a bad name, an archive the
        // manifest does not list, already downloading): no record will come.
        if (unanswered.current.get(crate.id) !== entry) return;
        unanswered.current.delete(crate.id);
        put({ ...entry, received: 0, totalBytes: 0, state: 'failed', error: errorText(error) });
      }
    },
    [update, put],
  );

  const addKit = useCallback(async () => {
    if (kitBusyNow.current) return;
    kitBusyNow.current = true;
    setKitBusy(true);
    setKitError(null);
    try {
      let kit = manifestNow.current;
      if (!kit) {
        kit = await starterCratesManifest();
        hold(kit);
      }
      for (const crate of kit.crates) await add(crate);
    } catch (error) {
      // No manifest ("Starter crates are unavailable offline"): said where the button is,
      // or the click would seem to do nothing.
      setKitError(errorText(error));
    } finally {
      kitBusyNow.current = false;
      setKitBusy(false);
    }
  }, [add, hold]);

  const cancel = useCallback((id: string) => {
    const request = id.startsWith(FOLDER_IMPORT_PREFIX)
      ? cancelFolderImport(id)
      : cancelStarterCrate(id);
    request.catch(() => undefined);
  }, []);

  const byId = useMemo(() => Object.fromEntries(progress), [progress]);
  const downloads = useMemo(
    () =>
      [...progress.values()].filter((entry) => isStarterBusy(entry) || entry.state === 'failed'),
    [progress],
  );

  return { manifest, progress: byId, downloads, add, addKit, kitBusy, kitError, cancel };
}
