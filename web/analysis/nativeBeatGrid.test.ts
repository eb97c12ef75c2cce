import { afterEach, describe, expect, it } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import type { AnalysisResult } from '../bridge/types';
import { barOneStorageKey } from './barOne';
import { DAMAGED_ANALYSIS, nativeBeatGrid } from './nativeBeatGrid';

const SOURCE = { crateName: 'House', track: 'a.mp3' };

/** A native result at 120 BPM (a beat every 0.5 s) over 4 s. */
function result(overrides: Partial<AnalysisResult> = {}, confidence = {}): AnalysisResult {
  return {
    analyzedSeconds: 4,
    anchor: 0.25,
    barPhase: 0,
    beatsPerBar: 4,
    bpm: 120,
    confidence: {
      bar_margin: 0.4,
      beat_activation: 0.8,
      downbeat_agreement: 0.9,
      grid_fit: 0.9,
      overall: 0.8,
      phase_mass: [],
      residual_rms_ms: 5,
      tempo_drift_bpm: 0.1,
      ...confidence,
    },
    durationSeconds: 4,
    firstDownbeat: 0.25,
    integerSnapped: true,
    peakRssMb: 100,
    phaseRefineMs: 1,
    tempoCorrection: 'none',
    timingMs: { decode: 1, mel: 1, predict: 1 },
    version: 'v',
    ...overrides,
  };
}

afterEach(() => localStorage.clear());

describe('nativeBeatGrid', () => {
  it('asks for the track with its priority and lays the beats out from the anchor', async () => {
    const channel = mockCommandChannel({ analyze_beats: result({ barPhase: 1 }) });
    const grid = await nativeBeatGrid(SOURCE, 0, true);
    expect(channel.argsOf('analyze_beats')).toEqual([
      { crateName: 'House', track: 'a.mp3', priority: true },
    ]);
    expect(grid).toEqual({
      bpm: 120,
      beats: [0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.25, 3.75],
      downbeats: [0.75, 2.75],
      barConfidence: 0.4,
    });
  });

  it('starts at time 0 or after for a negative anchor and runs to the longer duration, inclusive', async () => {
    mockCommandChannel({ analyze_beats: result({ anchor: -0.75, barPhase: 0 }) });
    const grid = await nativeBeatGrid(SOURCE, 4.25);
    // k = 2 is the first beat at or after 0 (0.25); k ≡ 0 (mod 4) are downbeats.
    expect(grid.beats).toEqual([0.25, 0.75, 1.25, 1.75, 2.25, 2.75, 3.25, 3.75, 4.25]);
    expect(grid.downbeats).toEqual([1.25, 3.25]);
  });

  it.each([
    ['a tempo of 230', result({ bpm: 230 }), 'IMPLAUSIBLE BPM'],
    ['a tempo of 54.9', result({ bpm: 54.9 }), 'IMPLAUSIBLE BPM'],
    ['a grid fit of 0.69', result({}, { grid_fit: 0.69 }), 'LOW GRID FIT 69'],
    [
      'a drift of exactly 0.5',
      result({}, { tempo_drift_bpm: 0.5, grid_fit: 0.8 }),
      'LOW GRID FIT 80',
    ],
    ['a drift reported as null', result({}, { tempo_drift_bpm: null }), 'LOW GRID FIT 90'],
  ])('refuses %s', async (_, answer, text) => {
    mockCommandChannel({ analyze_beats: answer });
    await expect(nativeBeatGrid(SOURCE, 0)).rejects.toBe(text);
  });

  it('accepts a grid fit of exactly 0.7 and a drift just under 0.5', async () => {
    mockCommandChannel({ analyze_beats: result({}, { grid_fit: 0.7, tempo_drift_bpm: 0.49 }) });
    await expect(nativeBeatGrid(SOURCE, 0)).resolves.toMatchObject({ bpm: 120 });
  });

  it('passes the native error text through unchanged', async () => {
    mockCommandChannel({ analyze_beats: refuse('Analysis timed out') });
    await expect(nativeBeatGrid(SOURCE, 0)).rejects.toBe('Analysis timed out');
  });

  it.each([
    ['0.05 s from a beat re-counts the downbeats from it', '0.8', [0.75, 2.75]],
    ['0.08 s from every beat belongs to another grid', '0.83', [0.25, 2.25]],
    ['that is not a number is ignored', 'soon', [0.25, 2.25]],
  ])('a stored bar one %s', async (_, barOne, downbeats) => {
    localStorage.setItem(barOneStorageKey('a.mp3'), barOne);
    mockCommandChannel({ analyze_beats: result() });
    expect((await nativeBeatGrid(SOURCE, 0)).downbeats).toEqual(downbeats);
  });
});

describe('nativeBeatGrid on a damaged analysis', () => {
  const without = (name: keyof AnalysisResult) => {
    const damaged: Record<string, unknown> = { ...result() };
    delete damaged[name];
    return damaged;
  };
  // Each row would lay out beats for ever, or past any track, if taken as it stands.
  it.each([
    ['no anchor', without('anchor')],
    ['no duration', without('durationSeconds')],
    ['no bar phase', without('barPhase')],
    ['a text anchor', { ...result(), anchor: '0.25' }],
    ['a duration of days', result({ durationSeconds: 1e7 })],
  ])('refuses %s, so the deck falls back to the worker', async (_, answer) => {
    mockCommandChannel({ analyze_beats: answer });
    await expect(nativeBeatGrid(SOURCE, 0)).rejects.toBe(DAMAGED_ANALYSIS);
  });
});
