// @vitest-environment node
// The player and the processor joined through a stand-in port, as the browser joins them:
// what the deck hears at rate 1 is its buffer, sample for sample.
import { expect, it, vi } from 'vitest';
import { fakeBuffer, fakeContext, stubWorkletNode, type FakePort } from './fakeAudio';
import { KeyLockProcessor } from './KeyLockProcessor';
import type { KeylockMessage } from './protocol';
import { playFromStart } from './playFromStart';
import { BLOCK, SAMPLE_RATE, expectBitExact, noise } from './testSignals';

/** Plays `channels` through playFromStart and renders `frames` of the processor's output. */
async function renderThroughPlayer(channels: Float32Array[], frames: number) {
  const Node = stubWorkletNode();
  const { context } = fakeContext();
  // The node is created inside playFromStart: join its port to a processor as it appears.
  let processor: KeyLockProcessor | undefined;
  Node.onCreate = (node) => {
    const audio = new KeyLockProcessor(SAMPLE_RATE, (reply) =>
      queueMicrotask(() => node.port.reply(reply)),
    );
    node.port.forward = (message, transfer) => {
      const copy = structuredClone(message, { transfer }) as KeylockMessage;
      queueMicrotask(() => audio.receive(copy));
    };
    processor = audio;
  };
  const buffer = fakeBuffer(channels);
  const playback = await playFromStart(context, buffer);
  playback.voice.onended = vi.fn();
  const out = [new Float32Array(frames), new Float32Array(frames)];
  for (let frame = 0; frame < frames; frame += BLOCK) {
    const block = out.map((data) => data.subarray(frame, frame + BLOCK));
    processor!.process(block, playback.player.playbackRate.value, frame);
  }
  await Promise.resolve(); // replies travel back as microtasks
  await Promise.resolve();
  return { ...playback, out };
}

it.each([
  ['a stereo buffer', [noise(20 * BLOCK, 1), noise(20 * BLOCK, 2)]],
  ['a mono buffer, on both outputs', [noise(20 * BLOCK, 3)]],
])('plays %s from its start at rate 1 sample for sample, then ends', async (name, channels) => {
  const { out, voice, player } = await renderThroughPlayer(channels, 24 * BLOCK);
  out.forEach((data, c) => {
    const want = new Float32Array(data.length);
    want.set(channels[c] ?? channels[0]);
    expectBitExact(`player, ${name}, channel ${c}`, data, want);
  });
  // The deck's buffer stays intact: the worklet got transferred copies.
  expect(channels[0].length).toBe(20 * BLOCK);
  const sent = (player.node.port as unknown as FakePort).messages();
  expect(sent[1]).toEqual({ type: 'start', id: voice.id, when: 0, offset: 0, loop: null });
  expect(voice.onended).toHaveBeenCalledTimes(1);
  expect(player.voices.size).toBe(0);
});

it('holds an offline render at frame 0 until the page has heard of it, then resumes', async () => {
  const Node = stubWorkletNode();
  Node.onCreate = (node) => {
    node.port.forward = (message) => {
      if ((message as KeylockMessage).type === 'buffer')
        queueMicrotask(() => node.port.reply({ type: 'loaded' }));
    };
  };
  const { context } = fakeContext();
  const order: string[] = [];
  const offline = Object.assign(context, {
    startRendering: vi.fn(),
    suspend: vi.fn(async (time: number) => order.push(`suspend ${time}`)),
    resume: vi.fn(async () => order.push('resume')),
  });
  await playFromStart(offline, fakeBuffer([noise(BLOCK)]));
  await vi.waitFor(() => expect(order).toEqual(['suspend 0', 'resume']));
  expect(offline.startRendering).not.toHaveBeenCalled(); // the caller renders
});
