import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { sendVisualFrame, subscribeVisualFrames, VISUAL_FRAME_EVENT } from './projectorLink';
import { INITIAL_VISUAL_STATE, type VisualFrame } from './visualFrame';

const frame = (sentAt: number): VisualFrame => ({
  ...INITIAL_VISUAL_STATE,
  spectrum: '',
  waveform: '',
  fftSize: 2048,
  sentAt,
  outputLatencyMs: 0,
});
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  window.__corvalaneWindowLabel = 'projector';
});
afterEach(() => {
  delete window.__corvalaneWindowLabel;
});

describe('frames inside the shell', () => {
  it('delivers every frame to a subscriber until it unsubscribes', async () => {
    const channel = mockCommandChannel();
    const seen: number[] = [];
    const unsubscribe = subscribeVisualFrames((f) => seen.push(f.sentAt));
    await settle();
    channel.emit(VISUAL_FRAME_EVENT, frame(1));
    channel.emit(VISUAL_FRAME_EVENT, frame(2));
    unsubscribe();
    await settle();
    channel.emit(VISUAL_FRAME_EVENT, frame(3));
    expect(seen).toEqual([1, 2]);
  });

  it('removes a listener unsubscribed before its registration finished', async () => {
    const channel = mockCommandChannel();
    const onFrame = vi.fn();
    subscribeVisualFrames(onFrame)();
    await settle();
    channel.emit(VISUAL_FRAME_EVENT, frame(1));
    expect(onFrame).not.toHaveBeenCalled();
  });

  it('sends to the projector window alone and ignores a refusal', async () => {
    const channel = mockCommandChannel({ 'plugin:event|emit_to': refuse('no window "projector"') });
    sendVisualFrame(frame(5));
    await settle();
    expect(channel.argsOf('plugin:event|emit_to')).toEqual([
      { target: 'projector', event: VISUAL_FRAME_EVENT, payload: frame(5) },
    ]);
  });
});
