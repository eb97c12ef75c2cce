import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from './mockCommandChannel';
import {
  availableMonitors,
  closeWindow,
  createWebviewWindow,
  currentWindowLabel,
  emitTo,
  getAllWindows,
  invoke,
  invokeBytes,
  isFullscreen,
  listen,
  openUrl,
  primaryMonitor,
  restart,
  setFocus,
  setFullscreen,
} from './shell';

describe('invoke', () => {
  it('posts the arguments as JSON to the command path of the encoded name', async () => {
    mockCommandChannel({ 'plugin:window|set_focus': null });
    await invoke('plugin:window|set_focus', { label: 'projector' });
    expect(fetch).toHaveBeenCalledWith('/__cmd/plugin%3Awindow%7Cset_focus', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"label":"projector"}',
    });
  });

  it('sends an empty object when given no arguments', async () => {
    const channel = mockCommandChannel({ list_crates: [] });
    await invoke('list_crates');
    expect(channel.calls).toEqual([{ name: 'list_crates', args: {}, road: 'fetch' }]);
  });

  it.each([
    ['a JSON value', { name: 'Warmup', tracks: ['a.mp3'] }],
    ['null for a command without a value', null],
    ['a job id, exactly', 1700000000123],
  ])('resolves with %s', async (_, value) => {
    mockCommandChannel({ cmd: value });
    await expect(invoke('cmd')).resolves.toEqual(value);
  });

  it('resolves a raw-byte answer with exactly its bytes', async () => {
    mockCommandChannel({ read_track: new Uint8Array([1, 2, 255]).buffer });
    const answer = await invoke('read_track');
    expect(answer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(answer as ArrayBuffer)]).toEqual([1, 2, 255]);
  });

  it.each([
    ['an error text', refuse('Crate not found'), 'Crate not found'],
    ['an unregistered name', undefined, 'Command nope not found'],
    [
      'a failed request',
      () => {
        throw new TypeError('Load failed');
      },
      'TypeError: Load failed',
    ],
  ])('rejects with a plain string for %s', async (_, answer, text) => {
    const channel = mockCommandChannel();
    if (answer !== undefined) channel.answer('nope', answer);
    const failure = await invoke('nope').catch((error: unknown) => error);
    expect(failure).toBe(text);
  });

  it('rejects an answer of an unknown content type', async () => {
    vi.stubGlobal(
      'fetch',
      async () => new Response('<p>', { headers: { 'Content-Type': 'text/html' } }),
    );
    await expect(invoke('cmd')).rejects.toBe('Unexpected answer');
  });
});

describe('invokeBytes', () => {
  it('takes the raw road when the page has it, without a fetch', async () => {
    const bytes = new Uint8Array([7, 8]).buffer;
    const channel = mockCommandChannel({ read_track: bytes }, { rawInvoke: true });
    const answer = await invokeBytes('read_track', { crateName: 'C', track: 't.mp3' });
    expect(answer).toBe(bytes);
    expect(channel.calls).toEqual([
      { name: 'read_track', args: { crateName: 'C', track: 't.mp3' }, road: 'raw' },
    ]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it('passes a raw-road rejection through as the plain string', async () => {
    mockCommandChannel({ read_track: refuse('Unsupported audio file') }, { rawInvoke: true });
    await expect(invokeBytes('read_track')).rejects.toBe('Unsupported audio file');
  });

  it('falls back to invoke without the raw road, and refuses a JSON answer', async () => {
    const channel = mockCommandChannel({ read_track: new ArrayBuffer(3), library_stamp: 5 });
    expect((await invokeBytes('read_track')).byteLength).toBe(3);
    expect(channel.calls[0].road).toBe('fetch');
    await expect(invokeBytes('library_stamp')).rejects.toBe('Unexpected answer');
  });
});

describe('listen', () => {
  it('delivers each event of its name as a message until removed', async () => {
    const channel = mockCommandChannel();
    const seen: unknown[] = [];
    const remove = await listen('corvalane-import', (message) => seen.push(message));
    channel.emit('corvalane-import', { id: 1 });
    channel.emit('corvalane-starter-crate', { id: 'x' });
    await remove();
    channel.emit('corvalane-import', { id: 2 });
    expect(seen).toEqual([{ event: 'corvalane-import', payload: { id: 1 } }]);
    expect(channel.calls).toEqual([]);
  });

  it('drops events nobody listens to', () => {
    const channel = mockCommandChannel();
    expect(() => channel.emit('corvalane-nobody', 1)).not.toThrow();
  });

  it('keeps registrations of the same handler apart', async () => {
    const channel = mockCommandChannel();
    const handler = vi.fn();
    const removeFirst = await listen('e', handler);
    await listen('e', handler);
    await removeFirst();
    channel.emit('e', 1);
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('still reaches the other handlers when one throws', async () => {
    const channel = mockCommandChannel();
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const after = vi.fn();
    await listen('e', () => {
      throw new Error('broken');
    });
    await listen('e', after);
    channel.emit('e', 'x');
    expect(after).toHaveBeenCalledWith({ event: 'e', payload: 'x' });
    expect(error).toHaveBeenCalledOnce();
  });
});

describe('currentWindowLabel', () => {
  afterEach(() => {
    delete window.__corvalaneWindowLabel;
  });

  it.each([
    [undefined, 'main'],
    ['projector', 'projector'],
    [42, 'main'],
  ])('reads %s as %s', (label, expected) => {
    window.__corvalaneWindowLabel = label;
    expect(currentWindowLabel()).toBe(expected);
  });
});

describe('shell operations', () => {
  const options = {
    label: 'projector',
    url: 'index.html?projector',
    title: 'Corvalane Projector',
    width: 1280,
    height: 720,
    backgroundColor: '#050506',
    backgroundThrottling: 'disabled' as const,
  };

  it.each([
    ['getAllWindows', () => getAllWindows(), 'plugin:window|get_all_windows', {}],
    ['availableMonitors', () => availableMonitors(), 'plugin:window|available_monitors', {}],
    ['primaryMonitor', () => primaryMonitor(), 'plugin:window|primary_monitor', {}],
    ['setFocus', () => setFocus('main'), 'plugin:window|set_focus', { label: 'main' }],
    [
      'setFullscreen',
      () => setFullscreen('projector', true),
      'plugin:window|set_fullscreen',
      { label: 'projector', value: true },
    ],
    [
      'isFullscreen',
      () => isFullscreen('projector'),
      'plugin:window|is_fullscreen',
      { label: 'projector' },
    ],
    ['closeWindow', () => closeWindow('projector'), 'plugin:window|close', { label: 'projector' }],
    [
      'createWebviewWindow',
      () => createWebviewWindow(options),
      'plugin:webview|create_webview_window',
      { options },
    ],
    [
      'emitTo',
      () => emitTo('projector', 'corvalane-visual-frame', { bpm: 120 }),
      'plugin:event|emit_to',
      { target: 'projector', event: 'corvalane-visual-frame', payload: { bpm: 120 } },
    ],
    [
      'openUrl',
      () => openUrl('https://example.com/'),
      'plugin:opener|open_url',
      { url: 'https://example.com/' },
    ],
    ['restart', () => restart(), 'plugin:process|restart', {}],
  ])('%s sends %s with its arguments', async (_, call, name, args) => {
    const channel = mockCommandChannel({ [name]: null });
    await call();
    expect(channel.calls).toEqual([{ name, args, road: 'fetch' }]);
  });
});
