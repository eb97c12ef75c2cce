import { render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { BrandMark } from './BrandMark';
import { ConsoleApp } from './ConsoleApp';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('BrandMark', () => {
  it('is a labelled image that takes no keyboard focus', () => {
    render(<BrandMark />);
    const mark = screen.getByRole('img', { name: 'Corvalane' });
    expect(mark.getAttribute('class')).toBe('brand-mark');
    expect(mark.getAttribute('viewBox')).toBe('0 0 48 48');
    expect(mark.hasAttribute('tabindex')).toBe(false);
    expect([...mark.children].map((part) => part.getAttribute('class'))).toEqual([
      'brand-mark-mix',
      'brand-mark-deck',
      'brand-mark-deck',
    ]);
  });
});

describe('ConsoleApp', () => {
  it('shows the brand in its header, both views and the footer inside its main', () => {
    mockCommandChannel({ set_native_shortcuts_enabled: null });
    render(<ConsoleApp />);
    const header = screen.getByRole('banner');
    expect(header.querySelector('.brand svg.brand-mark')).not.toBeNull();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('CORVALANE');
    const main = screen.getByRole('main');
    expect([...main.children].map((child) => child.tagName + '.' + child.className)).toEqual([
      'HEADER.',
      'DIV.workspace-view',
      'DIV.performance-view active',
      'FOOTER.',
    ]);
    expect(screen.getByRole('contentinfo').parentElement).toBe(main);
  });

  it('turns native keys into page events and gates the monitor for its whole life', async () => {
    const channel = mockCommandChannel({ set_native_shortcuts_enabled: null });
    const controls = vi.fn();
    window.addEventListener('corvalane-native-control', controls);
    const { unmount } = render(
      <StrictMode>
        <ConsoleApp />
      </StrictMode>,
    );
    await settle();
    channel.emit('corvalane-transport-key', {
      key: 'S',
      code: 'KeyS',
      shift: false,
      phase: 'down',
      sequence: 1,
    });
    unmount();
    await settle();
    window.removeEventListener('corvalane-native-control', controls);

    // Strict mode mounts twice: a press still arrives exactly once.
    expect(controls).toHaveBeenCalledOnce();
    const enabled = channel.argsOf('set_native_shortcuts_enabled').map((args) => args.enabled);
    expect(enabled.at(0)).toBe(true);
    expect(enabled.at(-1)).toBe(false);
  });
});
