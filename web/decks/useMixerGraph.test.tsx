import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { applyFx } from './fx/applyFx';
import { crossfaderGains, type MixerGraph } from './mixer/mixerGraph';
import { fxTempo, useFxApplication, type FxApplication } from './useMixerGraph';

vi.mock('./fx/applyFx', () => ({ applyFx: vi.fn() }));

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
