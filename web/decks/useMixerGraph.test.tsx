import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { applyFx } from './fx/applyFx';
import { buildMixerGraph, crossfaderGains, type MixerGraph } from './mixer/mixerGraph';
import {
  fxTempo,
  useFxApplication,
  useMixerGraph,
  type CrossfaderSetting,
  type FxApplication,
} from './useMixerGraph';

vi.mock('./fx/applyFx', () => ({ applyFx: vi.fn() }));
vi.mock('./fx/loopLatency', () => ({ measureLoopLatency: async () => 0.004 }));
vi.mock('./mixer/mixerGraph', async (original) => ({
  ...(await original<typeof import('./mixer/mixerGraph')>()),
  buildMixerGraph: vi.fn(),
}));

/** An audio context that starts suspended and runs once resumed. */
class FakeContext extends EventTarget {
  static made: FakeContext[] = [];
  state: AudioContextState = 'suspended';
  sampleRate = 48000;
  readonly resume = vi.fn(async () => {
    this.state = 'running';
    this.dispatchEvent(new Event('statechange'));
  });
  readonly close = vi.fn(async () => {
    this.state = 'closed';
  });
  constructor() {
    super();
    FakeContext.made.push(this);
  }
}

/** The built graph as far as the hook touches it. */
function fakeGraph() {
  const graph = {
    a: { gain: { value: 1 } },
    b: { gain: { value: 1 } },
    rackA: { loopLatency: 0 },
    rackB: { loopLatency: 0 },
    dispose: vi.fn(),
  };
  vi.mocked(buildMixerGraph).mockReturnValue(
    graph as unknown as ReturnType<typeof buildMixerGraph>,
  );
  return graph;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('useMixerGraph', () => {
  it('makes one context and graph, keeps the context running and closes both at the end', async () => {
    FakeContext.made = [];
    vi.stubGlobal('AudioContext', FakeContext);
    const graph = fakeGraph();
    const host = { setContext: vi.fn(), setGraph: vi.fn(), setStatus: vi.fn() };
    const { rerender, unmount } = renderHook(() =>
      useMixerGraph(host, { mix: 50, crossfaderOn: true }),
    );
    await settle();
    rerender();
    expect(FakeContext.made).toHaveLength(1);
    const context = FakeContext.made[0];
    expect(host.setContext).toHaveBeenCalledExactlyOnceWith(context);
    expect(host.setGraph).toHaveBeenCalledExactlyOnceWith(graph);
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO READY');
    // The measured loop latency reaches both racks.
    expect([graph.rackA.loopLatency, graph.rackB.loopLatency]).toEqual([0.004, 0.004]);

    context.state = 'suspended';
    context.dispatchEvent(new Event('statechange'));
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO PAUSED');
    window.dispatchEvent(new KeyboardEvent('keydown'));
    await settle();
    expect(context.resume).toHaveBeenCalledTimes(2);
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO READY');

    unmount();
    expect(context.close).toHaveBeenCalledOnce();
    expect(graph.dispose).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event('focus'));
    expect(context.resume).toHaveBeenCalledTimes(2);
  });

  it('shows "AUDIO PAUSED" once the graph exists while the resume waits for a gesture', async () => {
    class WaitingContext extends FakeContext {
      override readonly resume = vi.fn(() => new Promise<void>(() => undefined));
    }
    vi.stubGlobal('AudioContext', WaitingContext);
    fakeGraph();
    const host = { setContext: vi.fn(), setGraph: vi.fn(), setStatus: vi.fn() };
    renderHook(() => useMixerGraph(host, { mix: 50, crossfaderOn: true }));
    await settle();
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO PAUSED');
  });

  it('sets the crossfader gains from the position and the switch', async () => {
    vi.stubGlobal('AudioContext', FakeContext);
    const graph = fakeGraph();
    const host = { setContext: vi.fn(), setGraph: vi.fn(), setStatus: vi.fn() };
    const { rerender } = renderHook((setting: CrossfaderSetting) => useMixerGraph(host, setting), {
      initialProps: { mix: 0, crossfaderOn: true },
    });
    await settle();
    expect([graph.a.gain.value, graph.b.gain.value]).toEqual([1, 0]);
    rerender({ mix: 0, crossfaderOn: false });
    expect([graph.a.gain.value, graph.b.gain.value]).toEqual([1, 1]);
    rerender({ mix: 100, crossfaderOn: true });
    expect(graph.a.gain.value).toBeCloseTo(0, 12);
    expect(graph.b.gain.value).toBe(1);
  });
});

const context = { currentTime: 0 } as AudioContext;
const graph = { rackA: { name: 'A' }, rackB: { name: 'B' } } as unknown as MixerGraph;

/** What each rack was last asked to play, and at which tempo. */
function lastCalls() {
  const calls = vi.mocked(applyFx).mock.calls;
  const last = (rack: unknown) => {
    const call = calls.filter(([, asked]) => asked === rack).at(-1)!;
    return { kinds: [...call[2]].sort(), bpm: call[3] };
  };
  return { A: last(graph.rackA), B: last(graph.rackB) };
}

describe('useFxApplication', () => {
  it('plays the pads on the target decks only; the other releases all, keys held or not', () => {
    const base: FxApplication = {
      context,
      graph,
      kinds: ['roll', 'filter'],
      target: 'B',
      tempoA: 124,
      tempoB: 120 * 1.02,
    };
    const { rerender } = renderHook((props: FxApplication) => useFxApplication(props), {
      initialProps: base,
    });
    expect(lastCalls()).toEqual({
      A: { kinds: [], bpm: 124 },
      B: { kinds: ['filter', 'roll'], bpm: 122.4 },
    });
    rerender({ ...base, target: 'AB' });
    expect(lastCalls().A.kinds).toEqual(['filter', 'roll']);
    rerender({ ...base, target: null });
    expect(lastCalls()).toEqual({ A: { kinds: [], bpm: 124 }, B: { kinds: [], bpm: 122.4 } });
  });

  it('calls again when the tempo changes, and not for the same pads in another order', () => {
    const base: FxApplication = {
      context,
      graph,
      kinds: ['echo', 'gate'],
      target: 'A',
      tempoA: 120,
      tempoB: 120,
    };
    const { rerender } = renderHook((props: FxApplication) => useFxApplication(props), {
      initialProps: base,
    });
    const calls = vi.mocked(applyFx).mock.calls.length;
    rerender({ ...base, kinds: ['gate', 'echo', 'echo'] });
    expect(vi.mocked(applyFx).mock.calls.length).toBe(calls);
    rerender({ ...base, tempoA: 126 });
    expect(lastCalls().A).toEqual({ kinds: ['echo', 'gate'], bpm: 126 });
  });

  it('does nothing before the graph exists', () => {
    vi.mocked(applyFx).mockClear();
    renderHook(() =>
      useFxApplication({
        context: null,
        graph: null,
        kinds: ['echo'],
        target: 'A',
        tempoA: 120,
        tempoB: 120,
      }),
    );
    expect(applyFx).not.toHaveBeenCalled();
  });
});

describe('fxTempo', () => {
  it('times a deck without analysis at 120 BPM × its rate', () => {
    expect(fxTempo({ ...EMPTY_SNAPSHOT, rate: 1.05 })).toBeCloseTo(126);
    expect(fxTempo({ ...EMPTY_SNAPSHOT, analysis: { bpm: 128, downbeat: 0 }, rate: 0.5 })).toBe(64);
  });
});

describe('crossfaderGains', () => {
  it.each([
    [0, true, 1, 0],
    [50, true, Math.SQRT1_2, Math.SQRT1_2],
    [100, true, 0, 1],
    [0, false, 1, 1],
    [100, false, 1, 1],
  ])('at %d, switched on %s: A %d, B %d', (mix, on, a, b) => {
    const gains = crossfaderGains(mix, on);
    expect(gains.a).toBeCloseTo(a, 12);
    expect(gains.b).toBeCloseTo(b, 12);
  });
});
