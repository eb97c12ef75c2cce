import { yieldToPage } from '../analysis/yieldToPage';
import { releaseBuffer } from './releaseBuffer';
import { invokeBytes } from './shell';
import { takeSpareSamples } from './spareSamples';

/** What decoding needs of an audio context. */
export type DecodeContext = Pick<BaseAudioContext, 'sampleRate' | 'createBuffer'>;

// The decoded answer: channel count, frame count and sample rate (unsigned 32-bit,
// little-endian), then the interleaved 32-bit float samples.
const HEADER_BYTES = 12;

/** A track's size and rate, known before its samples are in the page's own buffer. */
export type TrackShape = Pick<
  AudioBuffer,
  'numberOfChannels' | 'length' | 'sampleRate' | 'duration'
>;

/** Whether `track` is the page's buffer itself, samples and all. */
export function isWhole(track: TrackShape): track is AudioBuffer {
  return typeof (track as Partial<AudioBuffer>).getChannelData === 'function';
}

/**
 * A decoded track. `channels` are made first, in one pass over the answer: the keylock
 * player takes them whole, so the deck plays without waiting for a second copy. `filled`
 * resolves with the page's own buffer (analysis, plain playback). It is created after the
 * deck has taken the track: creating it touches as much fresh memory as the track holds,
 * and the deck need not wait for that. Its samples are then copied in slices that hand
 * the page's thread back between them.
 */
export interface DecodedTrack {
  shape: TrackShape;
  /** The first two channels, planar; absent where the buffer was filled at once. */
  channels?: Float32Array[];
  filled: Promise<AudioBuffer>;
}

/** The player's channels: it plays at most two. */
const PLAYER_CHANNELS = 2;
/** Frames copied into the page's buffer between yields. */
const FILL_SLICE = 1 << 18;

/** Copies frames `from` to `to` of the interleaved `samples` into the first `outs.length` channels. */
function deinterleave(
  samples: Float32Array,
  stride: number,
  outs: Float32Array[],
  from: number,
  to: number,
) {
  if (stride === 2 && outs.length === 2) {
    // One pass for both channels: the answer is read once, in order.
    const [left, right] = outs;
    for (let frame = from, sample = 2 * from; frame < to; frame++, sample += 2) {
      left[frame] = samples[sample];
      right[frame] = samples[sample + 1];
    }
    return;
  }
  outs.forEach((out, channel) => {
    for (
      let frame = from, sample = from * stride + channel;
      frame < to;
      frame++, sample += stride
    ) {
      out[frame] = samples[sample];
    }
  });
}

/**
 * Decodes a library track natively to the context's rate. Fails with "Unexpected decode"
 * for an empty or mismatched header and with a RangeError for a body shorter than its
 * header announces.
 */
export async function decodeTrack(
  context: DecodeContext,
  crateName: string,
  track: string,
): Promise<DecodedTrack> {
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
  const count = Math.min(PLAYER_CHANNELS, channels);
  const planar =
    takeSpareSamples(count, frames) ??
    Array.from({ length: count }, () => new Float32Array(frames));
  deinterleave(samples, channels, planar, 0, frames);
  const shape = {
    numberOfChannels: channels,
    length: frames,
    sampleRate,
    duration: frames / sampleRate,
  };
  const fill = async () => {
    await yieldToPage();
    const buffer = context.createBuffer(channels, frames, sampleRate);
    const outs = Array.from({ length: channels }, (_, channel) => buffer.getChannelData(channel));
    for (let from = 0; from < frames; from += FILL_SLICE) {
      await yieldToPage();
      deinterleave(samples, channels, outs, from, Math.min(frames, from + FILL_SLICE));
    }
    // The answer, as large as the samples, goes once copied, not at some later collection.
    releaseBuffer(bytes);
    return buffer;
  };
  return { shape, channels: planar, filled: fill() };
}
