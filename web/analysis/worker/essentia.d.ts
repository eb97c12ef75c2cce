// The parts of essentia.js the analysis worker uses. The package ships no types for its ES
// builds; the WebAssembly build below carries its binary inline, so the worker is one file.

declare module 'essentia.js/dist/essentia-wasm.es.js' {
  export const EssentiaWASM: unknown;
}

declare module 'essentia.js/dist/essentia.js-core.es.js' {
  /** A vector in the library's memory: freed only by delete(). */
  export interface EssentiaVector {
    size(): number;
    get(index: number): number;
    delete(): void;
  }

  export default class Essentia {
    constructor(wasm: unknown, isDebug?: boolean);
    version: string;
    arrayToVector(input: Float32Array): EssentiaVector;
    vectorToArray(input: EssentiaVector): Float32Array;
    RhythmExtractor2013(
      signal: EssentiaVector,
      maxTempo?: number,
      method?: string,
      minTempo?: number,
    ): {
      bpm: number;
      ticks: EssentiaVector;
      confidence: number;
      estimates: EssentiaVector;
      bpmIntervals: EssentiaVector;
    };
    KeyExtractor(
      audio: EssentiaVector,
      averageDetuningCorrection?: boolean,
      frameSize?: number,
      hopSize?: number,
      hpcpSize?: number,
      maxFrequency?: number,
      maximumSpectralPeaks?: number,
      minFrequency?: number,
      pcpThreshold?: number,
      profileType?: string,
      sampleRate?: number,
    ): { key: string; scale: string; strength: number };
  }
}
