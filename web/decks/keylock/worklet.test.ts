// @vitest-environment node
import { expect, it, vi } from 'vitest';
import { KEYLOCK_PROCESSOR } from './KeylockPlayer';
import { BLOCK, SAMPLE_RATE, expectBitExact, noise } from './testSignals';

interface FakePort {
  onmessage: ((event: { data: unknown }) => void) | null;
  postMessage: ReturnType<typeof vi.fn>;
}
interface WorkletInstance {
  port: FakePort;
  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: object): boolean;
}
type WorkletClass = (new () => WorkletInstance) & { parameterDescriptors: object[] };

/** Loads the worklet module in a stand-in of the audio worklet scope. */
async function loadWorklet() {
  const registered = new Map<string, WorkletClass>();
  vi.stubGlobal('sampleRate', SAMPLE_RATE);
  vi.stubGlobal('currentFrame', 0);
  vi.stubGlobal(
    'AudioWorkletProcessor',
    class {
      port: FakePort = { onmessage: null, postMessage: vi.fn() };
    },
  );
  vi.stubGlobal('registerProcessor', (name: string, processor: WorkletClass) =>
    registered.set(name, processor),
  );
  vi.resetModules();
  await import('./worklet');
  return registered;
}

it('registers the processor the player asks for, with its rate and start parameters', async () => {
  const registered = await loadWorklet();
  expect([...registered.keys()]).toEqual([KEYLOCK_PROCESSOR]);
  const ring = (name: string) => ({
    name,
    defaultValue: 0,
    minValue: 0,
    maxValue: 2 ** 24,
    automationRate: 'k-rate',
  });
  expect(registered.get(KEYLOCK_PROCESSOR)!.parameterDescriptors).toEqual([
    {
      name: 'playbackRate',
      defaultValue: 1,
      minValue: 0.25,
      maxValue: 4,
      automationRate: 'k-rate',
    },
    ...['voice', 'offsetHigh', 'offsetLow', 'atHigh', 'atLow', 'track'].map(ring),
  ]);
});

it('plays what its port receives into its output, at the scope’s current frame', async () => {
  const Worklet = (await loadWorklet()).get(KEYLOCK_PROCESSOR)!;
  const worklet = new Worklet();
  const track = noise(4 * BLOCK, 4);
  worklet.port.onmessage!({ data: { type: 'buffer', channels: [track.slice()] } });
  worklet.port.onmessage!({ data: { type: 'start', id: 3, when: 0, offset: 0, loop: null } });
  expect(worklet.port.postMessage).toHaveBeenCalledWith({ type: 'loaded' }, []);

  const left = new Float32Array(5 * BLOCK);
  const right = new Float32Array(5 * BLOCK);
  for (let block = 0; block < 5; block++) {
    vi.stubGlobal('currentFrame', block * BLOCK);
    const output = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
    const alive = worklet.process([], [output], { playbackRate: new Float32Array([1]) });
    expect(alive).toBe(true);
    left.set(output[0], block * BLOCK);
    right.set(output[1], block * BLOCK);
  }
  const want = new Float32Array(5 * BLOCK);
  want.set(track);
  expectBitExact('worklet left', left, want);
  expectBitExact('worklet right', right, want);
  expect(worklet.port.postMessage).toHaveBeenLastCalledWith({ type: 'ended', id: 3 }, []);
});

it('hands the arrays of a track it lets go of back to the page, transferred', async () => {
  const Worklet = (await loadWorklet()).get(KEYLOCK_PROCESSOR)!;
  const worklet = new Worklet();
  const [left, right] = [noise(BLOCK, 1), noise(BLOCK, 2)];
  worklet.port.onmessage!({ data: { type: 'buffer', channels: [left, right] } });
  worklet.port.onmessage!({ data: { type: 'buffer', channels: [] } });
  expect(worklet.port.postMessage).toHaveBeenLastCalledWith(
    { type: 'released', channels: [left, right] },
    [left.buffer, right.buffer],
  );
});
