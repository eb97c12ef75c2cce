import { invokeBytes } from './shell';

/** What decoding needs of an audio context. */
export type DecodeContext = Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>;

// The decoded answer: channel count, frame count and sample rate (unsigned 32-bit,
// little-endian), then the interleaved 32-bit float samples.
const HEADER_BYTES = 12;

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
  for (let channel = 0; channel < channels; channel++) {
    const data = buffer.getChannelData(channel);
    for (let frame = 0, sample = channel; frame < frames; frame++, sample += channels) {
      data[frame] = samples[sample];
    }
  }
  return buffer;
}
