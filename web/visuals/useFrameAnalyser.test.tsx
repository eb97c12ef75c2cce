import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, type CommandChannel } from '../bridge/mockCommandChannel';
import type { SceneAnalyser } from './frameAnalyser';
import { VISUAL_FRAME_EVENT } from './projectorLink';
import { useFrameAnalyser, type FrameFeed } from './useFrameAnalyser';
import { bytesToBase64, INITIAL_VISUAL_STATE, type VisualFrame } from './visualFrame';

let feed: FrameFeed;
function Probe() {
  feed = useFrameAnalyser();
  return null;
}

const frame = (mix = 50): VisualFrame => ({
  ...INITIAL_VISUAL_STATE,
  mix,
  spectrum: bytesToBase64(new Uint8Array(1024).fill(180)),
  waveform: bytesToBase64(new Uint8Array(2048).fill(30)),
  fftSize: 2048,
  sentAt: Date.now(),
  outputLatencyMs: 0,
});
const levels = (analyser: SceneAnalyser) => {
  const spectrum = new Uint8Array(1024);
  const waveform = new Uint8Array(2048);
  analyser.getByteFrequencyData(spectrum);
  analyser.getByteTimeDomainData(waveform);
  return [new Set(spectrum), new Set(waveform)].map((set) => [...set]);
};

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'],
  });
  window.__corvalaneWindowLabel = 'projector';
  channel = mockCommandChannel();
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__corvalaneWindowLabel;
});

describe('useFrameAnalyser', () => {
  it('turns frames into the analyser and state, and goes silent 1.5 s after they stop', async () => {
    render(<Probe />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => channel.emit(VISUAL_FRAME_EVENT, frame(70)));
    expect(levels(feed.analyser)).toEqual([[180], [30]]);
    expect(feed.state.mix).toBe(70);
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(feed.live).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(feed.live).toBe(false);
    expect(levels(feed.analyser)).toEqual([[0], [128]]);
    // The scene stays where the last frame put it.
    expect(feed.state.mix).toBe(70);
  });

  it('stops listening when the window root goes', async () => {
    const view = render(<Probe />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    channel.emit(VISUAL_FRAME_EVENT, frame(10));
    expect(feed.state.mix).toBe(50);
  });
});
