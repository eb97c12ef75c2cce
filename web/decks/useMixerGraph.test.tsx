import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { useMixerGraph } from './useMixerGraph';

/** An audio context that starts suspended and runs once resumed. */
class FakeContext extends EventTarget {
  static made: FakeContext[] = [];
  state: AudioContextState = 'suspended';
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

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('useMixerGraph', () => {
  it('makes one context, publishes it, keeps it running and closes it at the end', async () => {
    FakeContext.made = [];
    vi.stubGlobal('AudioContext', FakeContext);
    const host = { setContext: vi.fn(), setGraph: vi.fn(), setStatus: vi.fn() };
    const { rerender, unmount } = renderHook(() =>
      useMixerGraph(host, { mix: 50, crossfaderOn: true }),
    );
    await settle();
    rerender();
    expect(FakeContext.made).toHaveLength(1);
    const context = FakeContext.made[0];
    expect(host.setContext).toHaveBeenCalledExactlyOnceWith(context);
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO READY');

    context.state = 'suspended';
    context.dispatchEvent(new Event('statechange'));
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO PAUSED');
    window.dispatchEvent(new KeyboardEvent('keydown'));
    await settle();
    expect(context.resume).toHaveBeenCalledTimes(2);
    expect(host.setStatus).toHaveBeenLastCalledWith('AUDIO READY');

    unmount();
    expect(context.close).toHaveBeenCalledOnce();
    window.dispatchEvent(new Event('focus'));
    expect(context.resume).toHaveBeenCalledTimes(2);
  });
});
