// The native analysis of a library track as a page grid, refused when its tempo or its fit
// cannot be trusted; callers then fall back to the worker.
import { analyzeBeats } from '../bridge/NativeBridge';
import type { TrackSource } from '../decks/deckTypes';
import { applyBarOne } from './barOne';
import { isDownbeatIndex, isValidBpm, type BeatGrid } from './trackAnalysis';

/** Least share of beats the fitted grid must explain. */
const MIN_GRID_FIT = 0.7;
/** Tempo drift (BPM) at which the grid is no longer regular enough. */
const MAX_TEMPO_DRIFT = 0.5;

/** Rejects with the native error text, "IMPLAUSIBLE BPM" or "LOW GRID FIT " + percent. */
export async function nativeBeatGrid(
  source: TrackSource,
  duration: number,
  priority = false,
): Promise<BeatGrid> {
  const result = await analyzeBeats(source.crateName, source.track, priority);
  const { grid_fit: gridFit, tempo_drift_bpm: drift, bar_margin: barMargin } = result.confidence;
  if (!isValidBpm(result.bpm)) throw 'IMPLAUSIBLE BPM';
  if (
    !(gridFit >= MIN_GRID_FIT) ||
    drift === null ||
    drift === undefined ||
    drift >= MAX_TEMPO_DRIFT
  )
    throw `LOW GRID FIT ${Math.round(gridFit * 100)}`;
  const period = 60 / result.bpm;
  const end = Math.max(duration, result.durationSeconds);
  const beats: number[] = [];
  const downbeats: number[] = [];
  for (let k = Math.ceil(-result.anchor / period); ; k++) {
    const time = result.anchor + k * period;
    if (time > end) break;
    beats.push(time);
    if (isDownbeatIndex(k, result.barPhase)) downbeats.push(time);
  }
  return applyBarOne({ bpm: result.bpm, beats, downbeats, barConfidence: barMargin }, source.track);
}
