// The worker's sample format: the channel mean at 44,100 Hz by linear interpolation, at most
// the first 360 s.
import { yieldToPage } from './yieldToPage';

export const WORKER_RATE = 44100;
/** Longest stretch the rhythm analysis looks at (s): bounds the transfer and the worker. */
export const WORKER_MAX_SECONDS = 360;
/** Output samples between yields. */
const SLICE = 65536;

/** The parts of an audio buffer the page's analysis reads. */
export type PcmSource = Pick<
  AudioBuffer,
  'sampleRate' | 'length' | 'duration' | 'numberOfChannels' | 'getChannelData'
>;

export async function toMono44k(buffer: PcmSource): Promise<Float32Array> {
  const seconds = Math.min(buffer.duration, WORKER_MAX_SECONDS);
  const out = new Float32Array(Math.ceil(seconds * WORKER_RATE));
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) =>
    buffer.getChannelData(c),
  );
  const step = buffer.sampleRate / WORKER_RATE;
  const last = buffer.length - 1;
  const scale = 1 / channels.length;
  for (let start = 0; start < out.length; start += SLICE) {
    if (start > 0) await yieldToPage();
    const end = Math.min(out.length, start + SLICE);
    for (let y = start; y < end; y++) {
      const p = y * step;
      const i = Math.min(last, Math.floor(p));
      const j = Math.min(last, i + 1);
      const f = p - i;
      let sum = 0;
      for (const channel of channels) sum += channel[i] + (channel[j] - channel[i]) * f;
      out[y] = sum * scale;
    }
  }
  return out;
}
