import { act, fireEvent, render } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, type CommandChannel } from '../bridge/mockCommandChannel';
import { NATIVE_CONTROL_EVENT } from '../bridge/nativeControl';
import { EMPTY_SNAPSHOT } from '../decks/deckTypes';
import { useVisualFeed, type VisualTap } from './useVisualFeed';
import { base64Into, type VisualFrame } from './visualFrame';
import { readStoredScene, SCENE_KEY, type SceneKind } from './visualScenes';

/** A mixer graph whose analyser reports bin k as k and sample k as 255 − k (mod 256). */
function fakeGraph() {
  const tap: boolean[] = [];
  const graph: VisualTap = {
    visualAnalyser: {
      fftSize: 1024,
      frequencyBinCount: 512,
      getByteFrequencyData: (target: Uint8Array) => target.forEach((_, k) => (target[k] = k % 256)),
      getByteTimeDomainData: (target: Uint8Array) =>
        target.forEach((_, k) => (target[k] = 255 - (k % 256))),
    },
    feedVisuals: (on) => tap.push(on),
  };
  return { graph, tap };
}

const context = { currentTime: 1, outputLatency: 0.0236, baseLatency: 0.0041 };

function Console({
  open,
  graph,
  initial = 'ridgeline' as SceneKind,
}: {
  open: boolean;
  graph: VisualTap | null;
  initial?: SceneKind;
}) {
  const [scene, setScene] = useState<SceneKind>(initial);
  useVisualFeed({
    scene,
    setScene,
    projectorOpen: open,
    graph,
    context,
    mix: 50,
    deckA: { file: '', snapshot: EMPTY_SNAPSHOT },
    deckB: { file: '', snapshot: EMPTY_SNAPSHOT },
  });
  return (
    <>
      <output>{scene}</output>
      <input aria-label="search" />
    </>
  );
}

let channel: CommandChannel;
const frames = () => channel.argsOf('plugin:event|emit_to');

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  window.__corvalaneWindowLabel = 'main';
  channel = mockCommandChannel({ 'plugin:event|emit_to': null });
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__corvalaneWindowLabel;
});

describe('the frame feed', () => {
  it('sends sixty frames a second to the projector while it is open, none while closed', async () => {
    const { graph, tap } = fakeGraph();
    const view = render(<Console open={false} graph={graph} />);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(frames()).toHaveLength(0);
    expect(tap).toEqual([]);

    view.rerender(<Console open graph={graph} />);
    expect(tap).toEqual([true]);
    await act(() => vi.advanceTimersByTimeAsync(1001));
    expect(frames()).toHaveLength(60);
    const { target, event, payload } = frames()[59] as {
      target: string;
      event: string;
      payload: VisualFrame;
    };
    expect([target, event]).toEqual(['projector', 'corvalane-visual-frame']);
    expect(payload).toMatchObject({
      kind: 'ridgeline',
      mix: 50,
      fftSize: 2048,
      outputLatencyMs: 28,
    });

    // Bin k of the frame is the console's bin k ÷ 2; so is sample k.
    const spectrum = new Uint8Array(1024);
    const waveform = new Uint8Array(2048);
    base64Into(payload.spectrum, spectrum);
    base64Into(payload.waveform, waveform);
    expect(atob(payload.spectrum)).toHaveLength(1024);
    expect(atob(payload.waveform)).toHaveLength(2048);
    for (const k of [0, 1, 2, 3, 511, 1023]) expect(spectrum[k]).toBe(Math.floor(k / 2) % 256);
    for (const k of [0, 1, 600, 2047]) expect(waveform[k]).toBe(255 - (Math.floor(k / 2) % 256));

    view.rerender(<Console open={false} graph={graph} />);
    expect(tap).toEqual([true, false]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(frames()).toHaveLength(60);
  });

  it('waits for the mixer graph and stops when it goes', async () => {
    const { graph, tap } = fakeGraph();
    const view = render(<Console open graph={null} />);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(frames()).toHaveLength(0);
    view.rerender(<Console open graph={graph} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(frames()).toHaveLength(6);
    view.unmount();
    expect(tap).toEqual([true, false]);
  });

  it('sends the scene the console shows now', async () => {
    const { graph } = fakeGraph();
    const view = render(<Console open graph={graph} />);
    fireEvent.keyDown(window, { key: '}', code: 'BracketRight', shiftKey: true });
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(view.container.querySelector('output')!.textContent).toBe('dots');
    expect((frames().at(-1)!.payload as VisualFrame).kind).toBe('dots');
  });
});

describe('stepping and storing the scene', () => {
  const shown = (view: ReturnType<typeof render>) =>
    view.container.querySelector('output')!.textContent;
  const shiftBracket = (code: string, target: Window | Element = window) =>
    fireEvent.keyDown(target, { key: code === 'BracketRight' ? '}' : '{', code, shiftKey: true });

  it('steps with Shift+] and Shift+[ while the projector is open, stores each change', () => {
    const view = render(<Console open graph={null} />);
    shiftBracket('BracketLeft');
    expect(shown(view)).toBe('wavetable');
    expect(localStorage.getItem(SCENE_KEY)).toBe('wavetable');
    shiftBracket('BracketRight');
    shiftBracket('BracketRight');
    expect(shown(view)).toBe('dots');
    fireEvent.keyDown(window, { key: ']', code: 'BracketRight' });
    expect(shown(view)).toBe('dots');
  });

  it('ignores Shift+] typed into a text field, and every step while the projector is closed', () => {
    const view = render(<Console open graph={null} />);
    shiftBracket('BracketRight', view.getByLabelText('search'));
    expect(shown(view)).toBe('ridgeline');
    view.rerender(<Console open={false} graph={null} />);
    shiftBracket('BracketRight');
    act(() => {
      window.dispatchEvent(
        new CustomEvent(NATIVE_CONTROL_EVENT, {
          detail: { key: ']', code: 'BracketRight', shift: true, phase: 'down', repeat: false },
        }),
      );
    });
    expect(shown(view)).toBe('ridgeline');
  });

  it('takes native presses with Shift, but not their repeats or releases', () => {
    const view = render(<Console open graph={null} />);
    const native = (detail: object) =>
      act(() => {
        window.dispatchEvent(
          new CustomEvent(NATIVE_CONTROL_EVENT, {
            detail: {
              key: ']',
              code: 'BracketRight',
              shift: true,
              phase: 'down',
              repeat: false,
              ...detail,
            },
          }),
        );
      });
    native({});
    native({ repeat: true });
    native({ phase: 'up' });
    native({ shift: false });
    expect(shown(view)).toBe('dots');
  });

  it.each([
    ['wavetable', 'wavetable'],
    ['liquid', 'liquid'],
    ['Wavetable', 'ridgeline'],
    ['', 'ridgeline'],
    [null, 'ridgeline'],
  ])('a stored %j is restored as %s', (stored, want) => {
    if (stored !== null) localStorage.setItem(SCENE_KEY, stored);
    expect(readStoredScene()).toBe(want);
  });
});
