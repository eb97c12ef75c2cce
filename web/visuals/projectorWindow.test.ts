import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type AnswerTable } from '../bridge/mockCommandChannel';
import { WINDOW_CREATED_EVENT, WINDOW_DESTROYED_EVENT, type Monitor } from '../bridge/shell';
import { closeProjector, openProjector, POPUP_CHECK_MS } from './projectorWindow';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const monitor = (x: number, scaleFactor = 1): Monitor => ({
  name: null,
  position: { x, y: 0 },
  size: { width: 1920, height: 1080 },
  scaleFactor,
});

const CREATE = 'plugin:webview|create_webview_window';
const BASE_OPTIONS = {
  label: 'projector',
  url: 'index.html?projector',
  title: 'Corvalane Projector',
  width: 1280,
  height: 720,
  backgroundColor: '#050506',
  backgroundThrottling: 'disabled',
};

describe('openProjector inside the shell', () => {
  beforeEach(() => {
    window.__corvalaneWindowLabel = 'main';
  });
  afterEach(() => {
    delete window.__corvalaneWindowLabel;
  });

  /** The shell announces the window before it answers, as the native side does. */
  function shell(table: AnswerTable) {
    const channel = mockCommandChannel({
      'plugin:window|get_all_windows': ['main'],
      'plugin:window|available_monitors': [monitor(0)],
      'plugin:window|primary_monitor': monitor(0),
      'plugin:window|set_fullscreen': null,
      'plugin:window|set_focus': null,
      [CREATE]: () => {
        channel.emit(WINDOW_CREATED_EVENT, { label: 'projector' });
        return null;
      },
      ...table,
    });
    return channel;
  }

  it.each([
    {
      name: 'a second display at physical x 1920, scale 2: placed on it, full screen, focus back',
      table: {
        'plugin:window|available_monitors': [monitor(0), monitor(1920, 2)],
      },
      calls: [
        [CREATE, { options: { ...BASE_OPTIONS, x: 1000, y: 40 } }],
        ['plugin:window|set_fullscreen', { label: 'projector', value: true }],
        ['plugin:window|set_focus', { label: 'main' }],
      ],
    },
    {
      name: 'no primary display known: the first display is the target',
      table: {
        'plugin:window|available_monitors': [monitor(0)],
        'plugin:window|primary_monitor': null,
      },
      calls: [
        [CREATE, { options: { ...BASE_OPTIONS, x: 40, y: 40 } }],
        ['plugin:window|set_fullscreen', { label: 'projector', value: true }],
        ['plugin:window|set_focus', { label: 'main' }],
      ],
    },
    {
      name: 'one display: no position, no full screen',
      table: {},
      calls: [[CREATE, { options: BASE_OPTIONS }]],
    },
    {
      name: 'the displays cannot be listed: windowed without a position',
      table: { 'plugin:window|available_monitors': refuse('No display') },
      calls: [[CREATE, { options: BASE_OPTIONS }]],
    },
    {
      name: 'an existing window: only brought forward',
      table: { 'plugin:window|get_all_windows': ['main', 'projector'] },
      calls: [['plugin:window|set_focus', { label: 'projector' }]],
    },
  ])('$name; its destruction closes it once', async ({ table, calls }) => {
    const channel = shell(table);
    const onClosed = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await openProjector(onClosed);
    await settle();
    const placing = channel.calls
      .filter(({ name }) => !/get_all_windows|monitor/.test(name))
      .map(({ name, args }) => [name, args]);
    expect(placing).toEqual(calls);

    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'some-other' });
    expect(onClosed).not.toHaveBeenCalled();
    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'projector' });
    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'projector' });
    expect(onClosed).toHaveBeenCalledOnce();
  });

  it('rejects with the shell text when the window cannot be made, and leaves no listener', async () => {
    const channel = shell({
      'plugin:window|available_monitors': [monitor(0), monitor(1920)],
      [CREATE]: refuse('Could not create the window'),
    });
    const onClosed = vi.fn();
    await expect(openProjector(onClosed)).rejects.toBe('Could not create the window');
    channel.emit(WINDOW_CREATED_EVENT, { label: 'projector' });
    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'projector' });
    await settle();
    expect(onClosed).not.toHaveBeenCalled();
    expect(channel.argsOf('plugin:window|set_fullscreen')).toEqual([]);
  });

  it('reports a reopened window to the latest caller only', async () => {
    const channel = shell({ 'plugin:window|get_all_windows': ['main', 'projector'] });
    const first = vi.fn();
    const second = vi.fn();
    await openProjector(first);
    await openProjector(second);
    channel.emit(WINDOW_DESTROYED_EVENT, { label: 'projector' });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledOnce();
  });

  it('closes the projector window only when it exists', async () => {
    const channel = shell({ 'plugin:window|close': null });
    await closeProjector();
    channel.answer('plugin:window|get_all_windows', ['main', 'projector']);
    await closeProjector();
    expect(channel.argsOf('plugin:window|close')).toEqual([{ label: 'projector' }]);
  });
});

describe('openProjector in a plain browser', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('opens a popup on its own path and reports it closed at the next check', async () => {
    const popup = { closed: false, close: vi.fn() };
    const open = vi.spyOn(window, 'open').mockReturnValue(popup as unknown as Window);
    const onClosed = vi.fn();
    await openProjector(onClosed);
    expect(open).toHaveBeenCalledWith(
      `${window.location.pathname}?projector`,
      'projector',
      'width=1280,height=720',
    );
    vi.advanceTimersByTime(POPUP_CHECK_MS * 3);
    expect(onClosed).not.toHaveBeenCalled();

    await closeProjector();
    expect(popup.close).toHaveBeenCalledOnce();
    popup.closed = true;
    vi.advanceTimersByTime(POPUP_CHECK_MS);
    vi.advanceTimersByTime(POPUP_CHECK_MS * 3);
    expect(onClosed).toHaveBeenCalledOnce();
  });

  it('reports a blocked popup closed', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null);
    const onClosed = vi.fn();
    await openProjector(onClosed);
    vi.advanceTimersByTime(POPUP_CHECK_MS);
    expect(onClosed).toHaveBeenCalledOnce();
  });
});
