import { describe, expect, it, vi } from 'vitest';
import { decodeTrack, isWhole, type DecodeContext } from './decodeTrack';
import { mockCommandChannel, refuse } from './mockCommandChannel';
import { offerSpareSamples } from './spareSamples';

/** jsdom has no audio context: a stand-in whose buffers keep plain channel arrays. */
function fakeContext(sampleRate: number) {
  const createBuffer = vi.fn((channels: number, frames: number, rate: number) => {
    const data = Array.from({ length: channels }, () => new Float32Array(frames));
    return {
      numberOfChannels: channels,
      length: frames,
      sampleRate: rate,
      getChannelData: (channel: number) => data[channel],
    } as unknown as AudioBuffer;
  });
  return { sampleRate, createBuffer } satisfies DecodeContext;
}

/** A decoded answer: the 12-byte header, then the samples (room for `floats` of them). */
function pcm(
  channels: number,
  frames: number,
  rate: number,
  samples: number[],
  floats = samples.length,
) {
  const bytes = new ArrayBuffer(12 + 4 * floats);
  const view = new DataView(bytes);
  view.setUint32(0, channels, true);
  view.setUint32(4, frames, true);
  view.setUint32(8, rate, true);
  samples.forEach((sample, index) => view.setFloat32(12 + 4 * index, sample, true));
  return bytes;
}

describe('decodeTrack', () => {
  it('asks for the context rate and de-interleaves frame by frame', async () => {
    const channel = mockCommandChannel({ decode_track: pcm(2, 3, 48000, [0, 1, 2, 3, 4, 5]) });
    const context = fakeContext(48000);
    const { shape, channels, filled } = await decodeTrack(context, 'Warmup', 'a.mp3');
    expect(channel.argsOf('decode_track')).toEqual([
      { crateName: 'Warmup', track: 'a.mp3', sampleRate: 48000 },
    ]);
    // The player's copies and the track's shape are there at once; the page's buffer is
    // created only after the answer is taken, and handed over once filled.
    expect(shape).toEqual({
      numberOfChannels: 2,
      length: 3,
      sampleRate: 48000,
      duration: 3 / 48000,
    });
    expect(isWhole(shape)).toBe(false);
    expect(channels?.map((data) => [...data])).toEqual([
      [0, 2, 4],
      [1, 3, 5],
    ]);
    expect(context.createBuffer).not.toHaveBeenCalled();
    const buffer = await filled;
    expect(context.createBuffer).toHaveBeenCalledWith(2, 3, 48000);
    expect(isWhole(buffer)).toBe(true);
    expect([...buffer.getChannelData(0)]).toEqual([0, 2, 4]);
    expect([...buffer.getChannelData(1)]).toEqual([1, 3, 5]);
  });

  it('gives the player two channels and the buffer every channel', async () => {
    mockCommandChannel({ decode_track: pcm(3, 2, 44100, [0, 1, 2, 3, 4, 5]) });
    const { channels, filled } = await decodeTrack(fakeContext(44100), 'C', 't.wav');
    expect(channels?.map((data) => [...data])).toEqual([
      [0, 3],
      [1, 4],
    ]);
    expect([...(await filled).getChannelData(2)]).toEqual([2, 5]);
  });

  it.each([
    ['fit', 4, true],
    ['are up to a quarter longer', 5, true],
    ['are too short', 3, false],
    ['are far too long', 6, false],
  ])('fills the arrays the player handed back where they %s', async (_, length, taken) => {
    mockCommandChannel({ decode_track: pcm(2, 4, 44100, [0, 1, 2, 3, 4, 5, 6, 7]) });
    const spare = [0, 1].map(() => new Float32Array(length));
    offerSpareSamples(spare);
    const { channels } = await decodeTrack(fakeContext(44100), 'C', 't.wav');
    expect(
      channels?.map((data) => data.buffer === spare[0].buffer || data.buffer === spare[1].buffer),
    ).toEqual([taken, taken]);
    expect(channels?.map((data) => [...data])).toEqual([
      [0, 2, 4, 6],
      [1, 3, 5, 7],
    ]);
  });

  it('takes the raw road when the page has it', async () => {
    const channel = mockCommandChannel(
      { decode_track: pcm(1, 2, 44100, [0.5, -0.25]) },
      { rawInvoke: true },
    );
    const { filled } = await decodeTrack(fakeContext(44100), 'C', 't.wav');
    expect(channel.calls[0].road).toBe('raw');
    expect([...(await filled).getChannelData(0)]).toEqual([0.5, -0.25]);
  });

  it.each([
    ['a rate other than the context', pcm(2, 1, 48000, [0, 0])],
    ['no channels', pcm(0, 3, 44100, [])],
    ['no frames', pcm(2, 0, 44100, [])],
  ])('fails with "Unexpected decode" for %s', async (_, bytes) => {
    mockCommandChannel({ decode_track: bytes });
    const context = fakeContext(44100);
    await expect(decodeTrack(context, 'C', 't.mp3')).rejects.toThrow(
      new Error('Unexpected decode'),
    );
    expect(context.createBuffer).not.toHaveBeenCalled();
  });

  it.each([
    ['shorter than the header', new ArrayBuffer(11)],
    ['shorter than its samples', pcm(2, 3, 44100, [0, 1, 2, 3, 4], 5)],
  ])('fails with a range error for a body %s', async (_, bytes) => {
    mockCommandChannel({ decode_track: bytes });
    const context = fakeContext(44100);
    // By name: jsdom's typed arrays throw the range error of another realm.
    await expect(decodeTrack(context, 'C', 't.mp3')).rejects.toMatchObject({ name: 'RangeError' });
    expect(context.createBuffer).not.toHaveBeenCalled();
  });

  it('passes a rejection through unchanged', async () => {
    mockCommandChannel({ decode_track: refuse('Unsupported sample rate') });
    await expect(decodeTrack(fakeContext(7999), 'C', 't.mp3')).rejects.toBe(
      'Unsupported sample rate',
    );
  });
});
