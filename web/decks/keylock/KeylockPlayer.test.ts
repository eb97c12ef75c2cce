import { describe, expect, it, vi } from 'vitest';
import { fakeBuffer, fakeContext, stubWorkletNode, type FakeWorkletNode } from './fakeAudio';
import { createKeylockPlayer } from './KeylockPlayer';

async function newPlayer() {
  const Node = stubWorkletNode();
  const { context, destination } = fakeContext();
  const created = await createKeylockPlayer(context, destination);
  const node = Node.created[0] as FakeWorkletNode;
  return { player: created, node, port: node.port, destination };
}

describe('createKeylockPlayer', () => {
  it('adds the worklet from the web root and connects a stereo keylock node', async () => {
    const Node = stubWorkletNode();
    const { context, addModule, destination } = fakeContext();
    const created = await createKeylockPlayer(context, destination);
    expect(addModule).toHaveBeenCalledWith('/keylock-processor.js');
    const [node] = Node.created;
    expect(node.name).toBe('keylock');
    expect(node.context).toBe(context);
    expect(node.options).toEqual({
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
    });
    expect(node.connect).toHaveBeenCalledWith(destination);
    expect(created.node).toBe(node);
  });

  it('adds the module once per context, for any number of players', async () => {
    stubWorkletNode();
    const first = fakeContext();
    const second = fakeContext();
    await createKeylockPlayer(first.context, first.destination);
    await createKeylockPlayer(first.context, first.destination);
    await createKeylockPlayer(second.context, second.destination);
    expect(first.addModule).toHaveBeenCalledTimes(1);
    expect(second.addModule).toHaveBeenCalledTimes(1);
  });

  it('fails again the same way for a context whose module failed to load', async () => {
    const Node = stubWorkletNode();
    const failure = new Error('module failed');
    const { context, addModule, destination } = fakeContext(failure);
    await expect(createKeylockPlayer(context, destination)).rejects.toBe(failure);
    await expect(createKeylockPlayer(context, destination)).rejects.toBe(failure);
    expect(addModule).toHaveBeenCalledTimes(1);
    expect(Node.created).toEqual([]);
  });
});

describe('KeylockPlayer', () => {
  it.each([
    ['a mono buffer as one channel', 1, 1],
    ['a stereo buffer as two channels', 2, 2],
    ['the first two channels of a wider buffer', 3, 2],
  ])('sends %s, as transferred copies', async (_, count, sent) => {
    const { player, port } = await newPlayer();
    const channels = Array.from({ length: count }, (_, c) => Float32Array.of(c, c + 0.5));
    const buffer = fakeBuffer(channels);
    player.setBuffer(buffer);
    const [{ message, transfer }] = port.sent;
    const copies = (message as { channels: Float32Array[] }).channels;
    expect(message).toEqual({ type: 'buffer', channels: channels.slice(0, sent) });
    copies.forEach((copy, c) => expect(copy).not.toBe(channels[c]));
    expect(transfer).toEqual(copies.map((copy) => copy.buffer));
    expect(player.loaded).toBe(buffer);
  });

  it("refuses a track's bare shape without the samples to send", async () => {
    const { player, port } = await newPlayer();
    const shape = { numberOfChannels: 2, length: 4, sampleRate: 44100, duration: 4 / 44100 };
    expect(() => player.setBuffer(shape)).toThrow('A track without its samples');
    expect(port.sent).toEqual([]);
    expect(player.loaded).toBeNull();
  });

  it('numbers voices from 1 and shares the node’s rate among them', async () => {
    const { player, node } = await newPlayer();
    const [a, b] = [player.voice(), player.voice()];
    expect([a.id, b.id]).toEqual([1, 2]);
    expect(a.playbackRate).toBe(node.parameters.get('playbackRate'));
    expect(b.playbackRate).toBe(a.playbackRate);
  });

  it('starts with the loop set before, and stops, as timed messages', async () => {
    const { player, port } = await newPlayer();
    const voice = player.voice();
    voice.loopStart = 1;
    voice.loopEnd = 3;
    voice.loop = true;
    expect(port.sent).toEqual([]); // before the start, the loop travels with it
    voice.start(0.5, 12.25);
    voice.start();
    voice.stop(2);
    voice.stop();
    expect(port.messages()).toEqual([
      { type: 'start', id: 1, when: 0.5, offset: 12.25, loop: { start: 1, end: 3 } },
      { type: 'start', id: 1, when: 0, offset: 0, loop: { start: 1, end: 3 } },
      { type: 'stop', id: 1, when: 2 },
      { type: 'stop', id: 1, when: 0 },
    ]);
  });

  it('sends each loop change of a started voice; the region only while it loops', async () => {
    const { player, port } = await newPlayer();
    const voice = player.voice();
    voice.start(0, 0);
    voice.loopStart = 2;
    voice.loopEnd = 4;
    voice.loop = true;
    voice.loopEnd = 2; // an end not after the start is no loop
    voice.loop = false;
    expect(port.messages().slice(1)).toEqual([
      { type: 'loop', id: 1, when: 0, loop: null },
      { type: 'loop', id: 1, when: 0, loop: null },
      { type: 'loop', id: 1, when: 0, loop: { start: 2, end: 4 } },
      { type: 'loop', id: 1, when: 0, loop: null },
      { type: 'loop', id: 1, when: 0, loop: null },
    ]);
    expect([voice.loop, voice.loopStart, voice.loopEnd]).toEqual([false, 2, 2]);
  });

  it('calls onended once for a voice that ran out, and not for a stopped one', async () => {
    const { player, port } = await newPlayer();
    const [ran, stopped] = [player.voice(), player.voice()];
    ran.onended = vi.fn();
    stopped.onended = vi.fn();
    ran.start();
    stopped.start();
    stopped.stop();
    port.reply({ type: 'ended', id: 1 });
    port.reply({ type: 'ended', id: 1 });
    port.reply({ type: 'ended', id: 2 });
    port.reply({ type: 'loaded' });
    expect(ran.onended).toHaveBeenCalledTimes(1);
    expect(stopped.onended).not.toHaveBeenCalled();
    expect(player.voices.size).toBe(0);
  });

  it('forgets its voices when a new buffer is sent', async () => {
    const { player, port } = await newPlayer();
    const voice = player.voice();
    voice.onended = vi.fn();
    voice.start();
    player.setBuffer(fakeBuffer([new Float32Array(4)]));
    port.reply({ type: 'ended', id: voice.id });
    expect(voice.onended).not.toHaveBeenCalled();
    expect(player.voices.size).toBe(0);
  });

  it('stops listening and disconnects its node on dispose', async () => {
    const { player, node, port } = await newPlayer();
    const voice = player.voice();
    voice.onended = vi.fn();
    voice.start();
    player.dispose();
    port.reply({ type: 'ended', id: voice.id });
    expect(voice.onended).not.toHaveBeenCalled();
    expect(node.disconnect).toHaveBeenCalledTimes(1);
  });

  it('takes connect from the deck as a no-op', async () => {
    const { player, node } = await newPlayer();
    player.voice().connect();
    expect(node.connect).toHaveBeenCalledTimes(1); // only to the destination, at creation
  });
});
