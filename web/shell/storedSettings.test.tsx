import { render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { ConsoleApp } from './ConsoleApp';

afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
});

describe('stored theme and crossfader', () => {
  it.each([
    [null, 'original'],
    ['', 'original'],
    ['Volt', 'original'],
    ['neon', 'original'],
    ['volt', 'volt'],
    ['daylight', 'daylight'],
  ])('a stored %j starts the console in %s and is rewritten as it', (stored, theme) => {
    mockCommandChannel({ set_native_shortcuts_enabled: null });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    if (stored !== null) localStorage.setItem('corvalane-theme', stored);
    render(<ConsoleApp />);
    expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
    expect(localStorage.getItem('corvalane-theme')).toBe(theme);
    expect(localStorage.getItem('corvalane-crossfader')).toBe('on');
  });

  it('falls back to the defaults when storage throws, without taking the page down', () => {
    mockCommandChannel({ set_native_shortcuts_enabled: null });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    const { container } = render(<ConsoleApp />);
    expect(document.documentElement.getAttribute('data-theme')).toBe('original');
    const crossfader = container.querySelector<HTMLInputElement>('input[aria-label=Crossfader]')!;
    expect([crossfader.disabled, crossfader.value]).toEqual([false, '50']);
    expect(warn).toHaveBeenCalled();
  });
});
