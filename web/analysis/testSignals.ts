// Audio buffers for the analysis tests, built from the browser checks' signals so that
// Node and the browser analyse the same samples.
import { drumLoop } from '../browser/signals.mjs';
import type { PcmSource } from './toMono44k';

/** A buffer over the given channels, as the analysis reads an AudioBuffer. */
export function pcmBuffer(channels: Float32Array<ArrayBuffer>[], sampleRate: number): PcmSource {
  const length = channels[0]?.length ?? 0;
  return {
    sampleRate,
    length,
    duration: length / sampleRate,
    numberOfChannels: channels.length,
    getChannelData: (c: number) => channels[c],
  };
}

/** A stereo drum loop (the same samples in both channels). */
export function drumBuffer(bpm: number, seconds: number, sampleRate = 44100, first = 0.5) {
  const mono = drumLoop(sampleRate, seconds, bpm, first);
  return pcmBuffer([mono, mono.slice()], sampleRate);
}
