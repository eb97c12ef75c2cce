import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { ProjectorApp } from './ProjectorApp';
import { VISUAL_FRAME_EVENT } from './projectorLink';
import { driveAnimationFrames, stubCanvasContexts } from './sceneTestKit';
import { INITIAL_VISUAL_STATE } from './visualFrame';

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
