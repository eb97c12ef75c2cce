// Messages between the page and the deck overview's worker (overviewWorker.ts).
import type { Energy } from './trackAnalysis';
import type { WaveformOverview } from './waveformOverview';

/** The first channel, transferred: the worker keeps it. */
export interface OverviewRequest {
  id: number;
  channel: Float32Array;
  duration: number;
  sampleRate: number;
}

export type OverviewReply =
  { id: number; overview: WaveformOverview; energy: Energy } | { id: number; error: string };
