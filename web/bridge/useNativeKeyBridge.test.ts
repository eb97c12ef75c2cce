import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, type CommandChannel } from './mockCommandChannel';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from './nativeControl';
import { useNativeKeyBridge } from './useNativeKeyBridge';

const KEYS: Record<string, string> = {
  KeyA: 'A',
  KeyZ: 'Z',
  KeyV: 'V',
  KeyB: 'B',
  KeyJ: 'J',
  Digit0: '0',
  Digit3: '3',
  ArrowUp: 'ArrowUp',
  ArrowLeft: 'ArrowLeft',
};

/** What reached the window, each with the fake clock's time of its dispatch. */
type Seen = NativeControlDetail & { at: number };

let channel: CommandChannel;
let seen: Seen[];
let sequence: number;
const record = (event: Event) =>
  seen.push({ ...(event as CustomEvent<NativeControlDetail>).detail, at: Date.now() });

function native(code: string, phase: 'down' | 'up', shift = false) {
  channel.emit('corvalane-transport-key', {
    key: KEYS[code],
    code,
    shift,
    phase,
    sequence: sequence++,
  });
}

const brief = (list: Seen[]) =>
  list.map(({ code, phase, repeat, at }) => [code, phase, repeat, at]);

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  channel = mockCommandChannel();
  seen = [];
  sequence = 1;
  window.addEventListener(NATIVE_CONTROL_EVENT, record);
});

afterEach(() => {
  window.removeEventListener(NATIVE_CONTROL_EVENT, record);
  vi.useRealTimers();
});

describe('useNativeKeyBridge', () => {
  it('repeats a held key after 180 ms, then every 55 ms, until its native release', () => {
    renderHook(() => useNativeKeyBridge());
    native('KeyA', 'down');
    vi.advanceTimersByTime(500);
    native('KeyA', 'up');
    vi.advanceTimersByTime(500);
    expect(brief(seen)).toEqual([
      ['KeyA', 'down', false, 0],
      ['KeyA', 'down', true, 180],
      ['KeyA', 'down', true, 235],
      ['KeyA', 'down', true, 290],
      ['KeyA', 'down', true, 345],
      ['KeyA', 'down', true, 400],
      ['KeyA', 'down', true, 455],
      ['KeyA', 'up', false, 500],
    ]);
    expect(seen.every((detail) => detail.key === 'A' && detail.shift === false)).toBe(true);
  });

  it.each([
    ['Shift+KeyA: no repeats', 'KeyA', true, 'down,up'],
    ['Shift+ArrowUp: repeats as without Shift', 'ArrowUp', true, 'down,down*,down*,up'],
    ['Digit3: no repeats, one release', 'Digit3', false, 'down,up'],
    ['KeyJ: no repeats, no release', 'KeyJ', false, 'down'],
    ['Digit0: no repeats, no release', 'Digit0', false, 'down'],
  ])('%s', (_, code, shift, expected) => {
    renderHook(() => useNativeKeyBridge());
    native(code, 'down', shift);
    vi.advanceTimersByTime(240);
    native(code, 'up', shift);
    expect(seen.map((d) => d.phase + (d.repeat ? '*' : '')).join()).toBe(expected);
    expect(seen.every((d) => d.code === code && d.key === KEYS[code] && d.shift === shift)).toBe(
      true,
    );
  });

  it("keeps the press's Shift state on its release and lets the key be pressed again", () => {
    renderHook(() => useNativeKeyBridge());
    native('KeyJ', 'down');
    native('KeyJ', 'up');
    native('KeyJ', 'down');
    native('KeyA', 'down', true);
    native('KeyA', 'up', false);
    expect(seen.map(({ code, phase, shift }) => [code, phase, shift])).toEqual([
      ['KeyJ', 'down', false],
      ['KeyJ', 'down', false],
      ['KeyA', 'down', true],
      ['KeyA', 'up', true],
    ]);
  });

  it('ignores a second press of a held key and a release of a key not held', () => {
    renderHook(() => useNativeKeyBridge());
    native('KeyZ', 'down');
    vi.advanceTimersByTime(100);
    native('KeyZ', 'down');
    native('KeyV', 'up');
    vi.advanceTimersByTime(80);
    expect(brief(seen)).toEqual([
      ['KeyZ', 'down', false, 0],
      ['KeyZ', 'down', true, 180],
    ]);
  });

  it.each([
    ['the window loses focus', () => window.dispatchEvent(new Event('blur'))],
    [
      '"corvalane-release-held" arrives',
      () => window.dispatchEvent(new Event('corvalane-release-held')),
    ],
  ])('releases every held key in press order when %s', (_, releaseAll) => {
    renderHook(() => useNativeKeyBridge());
    native('KeyV', 'down');
    native('KeyJ', 'down');
    native('KeyB', 'down');
    releaseAll();
    vi.advanceTimersByTime(1000);
    expect(brief(seen)).toEqual([
      ['KeyV', 'down', false, 0],
      ['KeyJ', 'down', false, 0],
      ['KeyB', 'down', false, 0],
      ['KeyV', 'up', false, 0],
      ['KeyB', 'up', false, 0],
    ]);
    native('KeyV', 'up');
    expect(seen).toHaveLength(5);
  });

  it('releases held keys and stops listening when it unmounts', async () => {
    const { unmount } = renderHook(() => useNativeKeyBridge());
    await Promise.resolve();
    native('ArrowLeft', 'down');
    unmount();
    await Promise.resolve();
    native('KeyA', 'down');
    vi.advanceTimersByTime(1000);
    expect(brief(seen)).toEqual([
      ['ArrowLeft', 'down', false, 0],
      ['ArrowLeft', 'up', false, 0],
    ]);
  });

  it('does not listen on when it unmounts before its subscription arrived', async () => {
    const { unmount } = renderHook(() => useNativeKeyBridge());
    unmount();
    await Promise.resolve();
    await Promise.resolve();
    native('KeyA', 'down');
    expect(seen).toEqual([]);
  });

  it('starts no repeat for a key a listener released while handling its press', () => {
    renderHook(() => useNativeKeyBridge());
    const releaseOnPress = () => window.dispatchEvent(new Event('corvalane-release-held'));
    window.addEventListener(NATIVE_CONTROL_EVENT, releaseOnPress, { once: true });
    native('KeyA', 'down');
    vi.advanceTimersByTime(1000);
    expect(brief(seen)).toEqual([
      ['KeyA', 'down', false, 0],
      ['KeyA', 'up', false, 0],
    ]);
  });
});
