import { invokeBytes } from './shell';

/** What decoding needs of an audio context. */
export type DecodeContext = Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>;

// The decoded answer: channel count, frame count and sample rate (unsigned 32-bit,
// little-endian), then the interleaved 32-bit float samples.
const HEADER_BYTES = 12;

/**
 * Frees a buffer's memory now, where the engine can detach it (ArrayBuffer.transfer); the
 * buffer reads as empty afterwards.
 */
function releaseBuffer(buffer: ArrayBufferLike): void {
  const detachable = buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  try {
    detachable.transfer?.(0);
  } catch {
    // Not detachable (shared or held by the engine): the collector frees it.
  }
}

/**
 * Decodes a library track natively to the context's rate and returns it as an audio
 * buffer. Fails with "Unexpected decode" for an empty or mismatched header and with a
 * RangeError for a body shorter than its header announces.
 */
export async function decodeTrack(
  context: DecodeContext,
  crateName: string,
  track: string,
): Promise<AudioBuffer> {
  const bytes = await invokeBytes('decode_track', {
    crateName,
    track,
    sampleRate: context.sampleRate,
  });
  const header = new DataView(bytes, 0, HEADER_BYTES);
  const channels = header.getUint32(0, true);
  const frames = header.getUint32(4, true);
  const sampleRate = header.getUint32(8, true);
  if (channels === 0 || frames === 0 || sampleRate !== context.sampleRate) {
    throw new Error('Unexpected decode');
  }
  // A view over the received bytes, not a copy; it throws before any buffer exists when
  // the body is short. Float32Array reads the platform's order, little-endian like the writer.
  const samples = new Float32Array(bytes, HEADER_BYTES, channels * frames);
  const buffer = context.createBuffer(channels, frames, sampleRate);
  if (channels === 2) {
    // One pass over the answer for both channels: it is read once, in order.
    const left = buffer.getChannelData(0);
    const right = buffer.getChannelData(1);
    for (let frame = 0, sample = 0; frame < frames; frame++, sample += 2) {
      left[frame] = samples[sample];
      right[frame] = samples[sample + 1];
    }
  } else {
    for (let channel = 0; channel < channels; channel++) {
      const data = buffer.getChannelData(channel);
      for (let frame = 0, sample = channel; frame < frames; frame++, sample += channels) {
        data[frame] = samples[sample];
      }
    }
  }
  // The answer, as large as the samples, goes right after the caller has the buffer, not
  // at some later collection.
  setTimeout(() => releaseBuffer(bytes), 0);
  return buffer;
}
