import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import { ProjectorApp } from './ProjectorApp';
import { VISUAL_FRAME_EVENT } from './projectorLink';
import { driveAnimationFrames, stubCanvasContexts } from './sceneTestKit';
import { bytesToBase64, INITIAL_VISUAL_STATE } from './visualFrame';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const view = () => screen.getByRole('main');

beforeEach(() => {
  window.__corvalaneWindowLabel = 'projector';
  driveAnimationFrames();
  stubCanvasContexts();
});

afterEach(() => {
  delete window.__corvalaneWindowLabel;
});

describe('ProjectorApp', () => {
  it('marks its view and the body, and unmarks the body when it goes', () => {
    mockCommandChannel();
    const { unmount } = render(<ProjectorApp />);
    expect(view().className).toBe('projector-view');
    expect(document.body.classList.contains('projector')).toBe(true);
    unmount();
    expect(document.body.classList.contains('projector')).toBe(false);
  });

  it('shows the stage with the scene and state of the latest frame', async () => {
    const channel = mockCommandChannel();
    render(<ProjectorApp />);
    await settle();
    const active = () => document.querySelector('canvas.active')!.className;
    expect(active()).toBe('modern-scene ridgeline active');
    act(() =>
      channel.emit(VISUAL_FRAME_EVENT, {
        ...INITIAL_VISUAL_STATE,
        kind: 'flow',
        hueShift: 90,
        spectrum: '',
        waveform: '',
        fftSize: 2048,
        sentAt: Date.now(),
        outputLatencyMs: 12,
      }),
    );
    expect(active()).toBe('modern-scene flow active');
    const stage = document.querySelector<HTMLElement>('.visual-stage')!;
    expect(stage.className).toBe('visual-stage visual-flow');
    expect(stage.style.getPropertyValue('--visual-hue-shift')).toBe('90deg');
  });

  it.each([
    [false, true],
    [true, false],
  ])('on double-click turns its own window from full screen %s to %s', async (full, next) => {
    const channel = mockCommandChannel({
      'plugin:window|is_fullscreen': full,
      'plugin:window|set_fullscreen': null,
    });
    render(<ProjectorApp />);
    fireEvent.doubleClick(view());
    await settle();
    expect(channel.calls.map(({ name, args }) => [name, args])).toEqual([
      ['plugin:window|is_fullscreen', { label: 'projector' }],
      ['plugin:window|set_fullscreen', { label: 'projector', value: next }],
    ]);
  });

  it.each([
    ['asking', { 'plugin:window|is_fullscreen': refuse('Command not allowed by ACL') }],
    [
      'switching',
      {
        'plugin:window|is_fullscreen': false,
        'plugin:window|set_fullscreen': refuse('Command not allowed by ACL'),
      },
    ],
  ])("falls back to the document's full screen when %s fails", async (_, table) => {
    mockCommandChannel(table);
    const request = vi.fn(() => Promise.resolve());
    document.documentElement.requestFullscreen = request;
    try {
      render(<ProjectorApp />);
      fireEvent.doubleClick(view());
      await settle();
      expect(request).toHaveBeenCalledOnce();
    } finally {
      delete (document.documentElement as Partial<HTMLElement>).requestFullscreen;
    }
  });

  it('leaves full screen on Escape, ignoring a failure', async () => {
    const channel = mockCommandChannel({
      'plugin:window|set_fullscreen': refuse('Command not allowed by ACL'),
    });
    render(<ProjectorApp />);
    fireEvent.keyDown(window, { key: 'Escape', code: 'Escape' });
    fireEvent.keyDown(window, { key: 'a', code: 'KeyA' });
    await settle();
    expect(channel.argsOf('plugin:window|set_fullscreen')).toEqual([
      { label: 'projector', value: false },
    ]);
  });
});

describe('ProjectorApp around its stage', () => {
  const frame = (ageMs: number, outputLatencyMs = 12) => ({
    ...INITIAL_VISUAL_STATE,
    spectrum: bytesToBase64(new Uint8Array(1024).fill(90)),
    waveform: bytesToBase64(new Uint8Array(2048).fill(140)),
    fftSize: 2048,
    sentAt: Date.now() - ageMs,
    outputLatencyMs,
  });
  const hint = () => document.querySelector('.projector-hint');
  const stats = () => document.querySelector('.projector-stats')?.textContent ?? null;
  const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

  let channel: CommandChannel;
  beforeEach(() => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'],
    });
    channel = mockCommandChannel();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('names the document and waits with the hint until frames flow, and again 1.5 s after', async () => {
    render(<ProjectorApp />);
    await advance(0);
    expect(document.title).toBe('Corvalane Projector');
    expect(hint()?.textContent).toBe(
      'Waiting for Corvalane — play a track in the main window.' +
        'Double-click for full screen · Esc to leave it',
    );
    expect(hint()?.querySelector('br')).not.toBeNull();
    // Frames every 100 ms for three seconds keep it away.
    for (let t = 0; t < 3000; t += 100) {
      act(() => channel.emit(VISUAL_FRAME_EVENT, frame(5)));
      await advance(100);
      if (t >= 500) expect(hint()).toBeNull();
    }
    await advance(1500);
    expect(hint()).not.toBeNull();
  });

  it('shows "measuring…" when shown, then each second the ages, rates and delay since the last reading', async () => {
    const frames = driveAnimationFrames();
    render(<ProjectorApp />);
    await advance(0);
    // Counted while hidden too: the first reading covers them.
    act(() => channel.emit(VISUAL_FRAME_EVENT, frame(20)));
    fireEvent.keyDown(window, { key: '^', code: 'Backquote' });
    expect(stats()).toBe('measuring…');
    act(() => channel.emit(VISUAL_FRAME_EVENT, frame(40)));
    act(() => channel.emit(VISUAL_FRAME_EVENT, frame(61, 27)));
    for (let i = 0; i < 5; i++) act(() => frames.run(i * 16));
    await advance(999);
    expect(stats()).toBe('measuring…');
    await advance(1);
    expect(stats()).toBe(
      'frame age avg 40 ms · max 61 ms\n' +
        'received 3/s · drawn 5/s\n' +
        'audio output delay 27 ms (compensated: visuals follow what you hear)',
    );
    await advance(1000);
    expect(stats()).toBe(
      'frame age avg — ms · max 0 ms\n' +
        'received 0/s · drawn 0/s\n' +
        'audio output delay 27 ms (compensated: visuals follow what you hear)',
    );
    fireEvent.keyDown(window, { key: '`', code: 'Quote' });
    expect(stats()).not.toBeNull();
    fireEvent.keyDown(window, { key: '^', code: 'Backquote' });
    expect(stats()).toBeNull();
    fireEvent.keyDown(window, { key: '^', code: 'Backquote' });
    expect(stats()).toBe('measuring…');
  });

  it('hides the cursor after 2 s without pointer movement, until the pointer moves', async () => {
    render(<ProjectorApp />);
    await advance(1999);
    expect(view().className).toBe('projector-view');
    await advance(1);
    expect(view().className).toBe('projector-view idle');
    fireEvent.pointerMove(view());
    expect(view().className).toBe('projector-view');
    await advance(1500);
    fireEvent.pointerMove(view());
    await advance(1500);
    expect(view().className).toBe('projector-view');
    await advance(500);
    expect(view().className).toBe('projector-view idle');
  });
});
