// The two Essentia extractors the worker runs, with every library vector released after use:
// the library's memory is not reclaimed otherwise, and the key worker lives as long as the page.
import type Essentia from 'essentia.js/dist/essentia.js-core.es.js';
import type { EssentiaVector } from 'essentia.js/dist/essentia.js-core.es.js';
import type { KeyResult } from '../workerProtocol';
import { ESSENTIA_MAX_BPM, ESSENTIA_MIN_BPM, type EssentiaRhythm } from './rhythmGrid';

/** Key extraction as tuned for electronic dance music. */
const KEY_SETTINGS = {
  averageDetuningCorrection: true,
  frameSize: 4096,
  hopSize: 4096,
  hpcpSize: 12,
  maxFrequency: 3500,
  maximumSpectralPeaks: 60,
  minFrequency: 25,
  pcpThreshold: 0.2,
  profileType: 'edma',
};

function withVector<T>(
  essentia: Essentia,
  samples: Float32Array,
  use: (v: EssentiaVector) => T,
): T {
  const vector = essentia.arrayToVector(samples);
  try {
    return use(vector);
  } finally {
    vector.delete();
  }
}

/** Essentia's multi-feature beat tracker between 70 and 208 BPM. */
export function extractRhythm(essentia: Essentia, samples: Float32Array): EssentiaRhythm {
  const result = withVector(essentia, samples, (signal) =>
    essentia.RhythmExtractor2013(signal, ESSENTIA_MAX_BPM, 'multifeature', ESSENTIA_MIN_BPM),
  );
  try {
    const ticks: number[] = [];
    for (let i = 0; i < result.ticks.size(); i++) {
      const time = result.ticks.get(i);
      if (Number.isFinite(time)) ticks.push(time);
    }
    const bpm = Number.isNaN(result.bpm) ? 0 : Number(result.bpm);
    return { ticks, bpm };
  } finally {
    result.ticks.delete();
    result.estimates.delete();
    result.bpmIntervals.delete();
  }
}

export function extractKey(
  essentia: Essentia,
  samples: Float32Array,
  sampleRate: number,
): KeyResult {
  const s = KEY_SETTINGS;
  const { key, scale, strength } = withVector(essentia, samples, (audio) =>
    essentia.KeyExtractor(
      audio,
      s.averageDetuningCorrection,
      s.frameSize,
      s.hopSize,
      s.hpcpSize,
      s.maxFrequency,
      s.maximumSpectralPeaks,
      s.minFrequency,
      s.pcpThreshold,
      s.profileType,
      sampleRate,
    ),
  );
  return { key, scale, strength };
}
