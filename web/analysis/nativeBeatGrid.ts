// The native analysis of a library track as a page grid, refused when its tempo or its fit
// cannot be trusted; callers then fall back to the worker.
import { analyzeBeats } from '../bridge/NativeBridge';
import type { TrackSource } from '../decks/deckTypes';
import type { AnalysisResult } from '../bridge/types';
import { applyBarOne } from './barOne';
import { isFiniteNumber, MAX_GRID_BEATS, MAX_TRACK_SECONDS } from './gridCheck';
import { isDownbeatIndex, isValidBpm, type BeatGrid } from './trackAnalysis';

/** Least share of beats the fitted grid must explain. */
const MIN_GRID_FIT = 0.7;
/** Tempo drift (BPM) at which the grid is no longer regular enough. */
const MAX_TEMPO_DRIFT = 0.5;

/** What a native result (or a damaged cache entry) that cannot make a grid is refused with. */
export const DAMAGED_ANALYSIS = 'DAMAGED ANALYSIS';

/** A grid's worth of beats from anchor to end at this tempo stays within the bound. */
function isGridShaped(result: AnalysisResult, duration: number): boolean {
  const { anchor, barPhase, durationSeconds, bpm } = result;
  if (![anchor, barPhase, durationSeconds, duration].every(isFiniteNumber)) return false;
  if (durationSeconds < 0 || durationSeconds > MAX_TRACK_SECONDS) return false;
  const span = Math.max(duration, durationSeconds) + Math.abs(anchor);
  return (span * bpm) / 60 <= MAX_GRID_BEATS;
}

/**
 * Rejects with the native error text, "IMPLAUSIBLE BPM", "LOW GRID FIT " + percent, or
 * DAMAGED_ANALYSIS for a result that lacks a finite anchor, phase or duration.
 */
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
  if (!isGridShaped(result, duration)) throw DAMAGED_ANALYSIS;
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
  const barConfidence = isFiniteNumber(barMargin) ? barMargin : 0;
  return applyBarOne({ bpm: result.bpm, beats, downbeats, barConfidence }, source.track);
}
