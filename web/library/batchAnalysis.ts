// Analyses a whole crate at once: the tempo of every track without a native one (two native
// analyses at a time, the page's worker when the native analysis fails), and the key and
// loudness of every track without a key, so the crate can be sorted and mixed before any of
// its tracks is loaded.
import { readItem, writeItem } from '../storage/pageStorage';
import { useCallback, useRef, useState } from 'react';
import { detectKey } from '../analysis/keyDetection';
import { trackLoudness } from '../analysis/loudness';
import { nativeBeatGrid } from '../analysis/nativeBeatGrid';
import { analyzeFast } from '../analysis/quickAnalysis';
import { analyzeRhythmOnce } from '../analysis/rhythmOnce';
import { storedKey, trackKeyStorageKey } from '../analysis/trackKey';
import {
  lookupTrackBpm,
  roundBpm,
  trackBpmEngineStorageKey,
  trackBpmStorageKey,
  type StoredEngine,
} from '../analysis/trackStore';
import type { CrateInfo } from '../bridge/types';
import { readDecoded } from './readDecoded';

/** Native analyses of a batch kept running at once. */
export const ANALYZE_CONCURRENCY = 2;

export interface BatchDisplay {
  setStatus(status: string): void;
  /** "done/total" while the batch runs. */
  setProgress(text: string): void;
  /** Stored results changed: the rows are drawn again. */
  redraw(): void;
}

const storedEngine = (name: string) => readItem(trackBpmEngineStorageKey(name));
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));

/** Runs the batch over `crate` to its end; rejects only on a failure of its own bookkeeping. */
export async function analyzeCrate(
  crate: CrateInfo,
  context: BaseAudioContext,
  display: BatchDisplay,
): Promise<void> {
  const tempoList = crate.tracks.filter((name) => storedEngine(name) !== 'METER_LINE');
  const keyList = crate.tracks.filter((name) => !storedKey(name));
  // Jobs left per track: one for its tempo, one for its key.
  const pending = new Map<string, number>();
  for (const name of [...tempoList, ...keyList]) pending.set(name, (pending.get(name) ?? 0) + 1);
  if (pending.size === 0) {
    display.setStatus('ALL BPM READY');
    return;
  }
  let done = 0;
  let failed = 0;
  const showProgress = () => display.setProgress(`${done + failed}/${pending.size}`);
  showProgress();

  const jobDone = (name: string) => {
    const left = (pending.get(name) ?? 0) - 1;
    pending.set(name, left);
    if (left === 0) done += 1;
    display.redraw();
    showProgress();
  };
  const recordTempo = (name: string, bpm: number, engine: StoredEngine) => {
    writeItem(trackBpmStorageKey(name), String(roundBpm(bpm)));
    writeItem(trackBpmEngineStorageKey(name), engine);
    jobDone(name);
  };

  const keyRunner = async () => {
    for (const name of keyList) {
      try {
        const buffer = await readDecoded(context, crate.name, name);
        const code = await detectKey(buffer);
        if (code) writeItem(trackKeyStorageKey(name), code);
        await trackLoudness(name, buffer);
      } catch {
        // The track stays without a key; the background scan or a load tries again.
      }
      jobDone(name);
    }
  };

  const fallback: string[] = [];
  let next = 0;
  const tempoRunner = async () => {
    while (next < tempoList.length) {
      const name = tempoList[next++];
      try {
        const grid = await nativeBeatGrid({ crateName: crate.name, track: name }, 0);
        recordTempo(name, grid.bpm, 'METER_LINE');
      } catch {
        // A worker tempo already stored stays; the page does not analyse it again.
        if (storedEngine(name) === 'ESSENTIA' && lookupTrackBpm(name) > 0) jobDone(name);
        else fallback.push(name);
      }
    }
  };

  const runners = Math.min(ANALYZE_CONCURRENCY, tempoList.length);
  await Promise.all([keyRunner(), ...Array.from({ length: runners }, tempoRunner)]);

  // The worker fallback, one track at a time, each in a worker of its own.
  for (const name of fallback) {
    try {
      const buffer = await readDecoded(context, crate.name, name);
      const quick = await analyzeFast(buffer, true);
      const grid = await analyzeRhythmOnce(buffer, quick.bpm);
      recordTempo(name, grid.bpm, 'ESSENTIA');
      await nextFrame();
    } catch {
      failed += 1;
      pending.set(name, 0);
      showProgress();
    }
  }
  display.setStatus(failed ? `BPM READY ${done} · ${failed} FAILED` : `BPM READY ${done}`);
}

export interface BatchAnalysis {
  /** "done/total" while a batch runs, else null. */
  progress: string | null;
  running: boolean;
  /** Bumped whenever the batch stored something. */
  redraws: number;
  /** Starts a batch over `crate`; does nothing without a crate or context, or while one runs. */
  analyze(): void;
}

export function useBatchAnalysis(
  crate: CrateInfo | undefined,
  context: BaseAudioContext | null,
  setStatus: (status: string) => void,
): BatchAnalysis {
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<string | null>(null);
  const [redraws, setRedraws] = useState(0);
  // Two clicks in one frame start one batch.
  const busy = useRef(false);

  const analyze = useCallback(() => {
    if (!crate || !context || busy.current) return;
    busy.current = true;
    setRunning(true);
    const display: BatchDisplay = {
      setStatus,
      setProgress,
      redraw: () => setRedraws((count) => count + 1),
    };
    analyzeCrate(crate, context, display)
      .catch((error: unknown) => console.warn('Batch analysis stopped', error))
      .finally(() => {
        busy.current = false;
        setProgress(null);
        setRunning(false);
      });
  }, [crate, context, setStatus]);

  return { progress, running, redraws, analyze };
}
