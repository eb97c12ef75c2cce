// The projector has no audio: the frames from the console become an analyser that the
// scenes read exactly as they would read a real one.
import { copyDecoded, decodeBase64, type VisualFrame, type VisualState } from './visualFrame';

/** What a scene reads of an analyser. */
export interface SceneAnalyser {
  readonly frequencyBinCount: number;
  readonly fftSize: number;
  getByteFrequencyData(target: Uint8Array): void;
  getByteTimeDomainData(target: Uint8Array): void;
}

export interface FrameStore {
  readonly analyser: SceneAnalyser;
  /** Takes in a checked frame; false (nothing changed) for a frame that fails the checks. */
  apply(frame: VisualFrame): boolean;
  /** A flat spectrum and a centred waveform, as when the music stops. */
  silence(): void;
}

const INITIAL_FFT_SIZE = 2048;
const MIN_FFT_SIZE = 32;
const MAX_FFT_SIZE = 32768;

/** An FFT size an analyser could have: a power of two from 32 to 32,768. */
export const isFftSize = (value: unknown): value is number =>
  typeof value === 'number' &&
  Number.isInteger(value) &&
  value >= MIN_FFT_SIZE &&
  value <= MAX_FFT_SIZE &&
  (value & (value - 1)) === 0;

export function createFrameStore(): FrameStore {
  let fftSize = INITIAL_FFT_SIZE;
  let spectrum = new Uint8Array(fftSize / 2);
  let waveform = new Uint8Array(fftSize);
  const analyser: SceneAnalyser = {
    get frequencyBinCount() {
      return fftSize / 2;
    },
    get fftSize() {
      return fftSize;
    },
    getByteFrequencyData(target) {
      target.set(spectrum.length > target.length ? spectrum.subarray(0, target.length) : spectrum);
    },
    getByteTimeDomainData(target) {
      target.set(waveform.length > target.length ? waveform.subarray(0, target.length) : waveform);
    },
  };
  return {
    analyser,
    apply(frame) {
      // Checked before anything changes: a bad frame is dropped whole.
      if (!isFftSize(frame.fftSize)) return false;
      const frequencies = decodeBase64(frame.spectrum);
      const samples = decodeBase64(frame.waveform);
      if (frequencies === null || samples === null) return false;
      if (frame.fftSize !== fftSize) {
        fftSize = frame.fftSize;
        spectrum = new Uint8Array(fftSize / 2);
        waveform = new Uint8Array(fftSize);
      }
      copyDecoded(frequencies, spectrum);
      copyDecoded(samples, waveform);
      return true;
    },
    silence() {
      spectrum.fill(0);
      waveform.fill(128);
    },
  };
}

/** The previous state when nothing the stage shows changed (a crossfader move under 0.5). */
export function nextVisualState(previous: VisualState, frame: VisualState): VisualState {
  const same =
    frame.kind === previous.kind &&
    frame.bpm === previous.bpm &&
    frame.hueShift === previous.hueShift &&
    frame.accentHue === previous.accentHue &&
    frame.title === previous.title &&
    frame.keyLabel === previous.keyLabel &&
    Math.abs(frame.mix - previous.mix) < 0.5;
  if (same) return previous;
  const { kind, mix, bpm, hueShift, accentHue, title, keyLabel } = frame;
  return { kind, mix, bpm, hueShift, accentHue, title, keyLabel };
}
