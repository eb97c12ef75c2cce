// One tempo and grid analysis in a worker of its own, ended after its answer: the batch
// analysis's fallback when the native analysis fails.
import { toMono44k, type PcmSource } from './toMono44k';
import { isValidBpm } from './trackAnalysis';
import {
  createAnalysisWorker,
  newRequestId,
  type AnalysisReply,
  type RhythmRequest,
} from './workerProtocol';

/** Longest wait for the worker's answer (ms). */
const RHYTHM_TIMEOUT_MS = 180_000;

export interface RhythmGrid {
  bpm: number;
  beats: number[];
  downbeats: number[];
  kickConfidence: number;
  barConfidence: number;
  gridOffset: number;
}

const INVALID = 'Essentia returned an invalid rhythm analysis';

/** The reply's grid, or null when its tempo is not usable or it has no beats or downbeats. */
function usableGrid(reply: Record<string, unknown>): RhythmGrid | null {
  const bpm = Number(reply.bpm);
  const { beats, downbeats } = reply;
  if (!isValidBpm(bpm) || !Array.isArray(beats) || !Array.isArray(downbeats)) return null;
  if (beats.length === 0 || downbeats.length === 0) return null;
  return {
    bpm,
    beats,
    downbeats,
    kickConfidence: reply.kickConfidence as number,
    barConfidence: reply.barConfidence as number,
    gridOffset: reply.gridOffset as number,
  };
}

/**
 * Rejects with "Essentia analysis timed out", "Essentia unavailable", the worker's error
 * text ("Essentia analysis failed" when empty) or "Essentia returned an invalid rhythm analysis".
 */
export async function analyzeRhythmOnce(
  buffer: PcmSource,
  referenceBpm: number,
): Promise<RhythmGrid> {
  const samples = await toMono44k(buffer);
  const id = newRequestId();
  const worker = createAnalysisWorker();
  return new Promise<RhythmGrid>((resolve, reject) => {
    const finish = (settle: () => void) => {
      clearTimeout(timer);
      worker.terminate();
      settle();
    };
    const timer = setTimeout(
      () => finish(() => reject('Essentia analysis timed out')),
      RHYTHM_TIMEOUT_MS,
    );
    worker.onerror = () => finish(() => reject('Essentia unavailable'));
    worker.onmessage = (event: MessageEvent<AnalysisReply>) => {
      const reply = event.data;
      if (reply?.id !== id) return;
      if (reply.status === 'error') {
        finish(() => reject(reply.error || 'Essentia analysis failed'));
      } else if (reply.status === 'done') {
        const grid = usableGrid(reply as unknown as Record<string, unknown>);
        finish(() => (grid ? resolve(grid) : reject(INVALID)));
      }
    };
    const request: RhythmRequest = { id, samples, duration: buffer.duration, referenceBpm };
    worker.postMessage(request, [samples.buffer]);
  });
}
