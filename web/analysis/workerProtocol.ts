// Messages between the page and the analysis worker, which wraps Essentia off the main
// thread. Shared with the worker's own source (web/analysis/worker/), type-only.

/** Tempo and grid request: mono samples at 44,100 Hz, at most 360 s, transferred. */
export interface RhythmRequest {
  id: number;
  samples: Float32Array;
  /** The whole track's duration (s). */
  duration: number;
  /** The quick tempo, used when Essentia's own cannot be trusted. */
  referenceBpm: number;
}

/** Key request: mono samples, transferred. */
export interface KeyRequest {
  id: number;
  kind: 'key';
  samples: Float32Array;
  sampleRate: number;
}

export type AnalysisRequest = RhythmRequest | KeyRequest;

/** Grid of a rhythm request. */
export interface RhythmResult {
  beats: number[];
  downbeats: number[];
  bpm: number;
  kickConfidence: number;
  barConfidence: number;
  gridOffset: number;
  engine: 'ESSENTIA';
}

/** Essentia's note name (for example "C#" or "Ab") and "major" or "minor". */
export interface KeyResult {
  key: string;
  scale: string;
  strength: number;
}

export type AnalysisReply =
  | { id: number; status: 'essentia' }
  | ({ id: number; status: 'done' } & RhythmResult)
  | ({ id: number; status: 'done' } & KeyResult)
  | { id: number; status: 'error'; error: string };

/** Where the page serves the worker (built from web/analysis/worker/beatWorker.ts). */
export const ANALYSIS_WORKER_URL = '/beat-worker.js';

export const createAnalysisWorker = () => new Worker(ANALYSIS_WORKER_URL, { type: 'module' });

/** Request ids of the one-shot and key clients: the time in ms plus a random fraction. */
export const newRequestId = () => Date.now() + Math.random();
