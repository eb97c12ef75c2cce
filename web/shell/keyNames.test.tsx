import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { ConsoleApp } from './ConsoleApp';

// The tests run off the Mac (jsdom names no platform), as the console does on Linux.
const MAC_SYMBOLS = /[⌘⌥⌃⇧]|\bOption\b|\bCmd\b/u;

/** Every text and every label or tooltip a user can read in the document. */
function visibleWords(): string {
  const attributes = [...document.querySelectorAll('[title], [aria-label], [placeholder]')].flatMap(
    (element) =>
      ['title', 'aria-label', 'placeholder'].map((name) => element.getAttribute(name) ?? ''),
  );
  return [document.body.textContent ?? '', ...attributes].join('\n');
}

describe('key names off the Mac', () => {
  it('read Alt, Ctrl, Super and Shift in the console, its footer and the open keyboard guide', () => {
    mockCommandChannel({ set_native_shortcuts_enabled: null });
    render(<ConsoleApp />);
    expect(screen.getByRole('contentinfo').textContent).toContain(
      'Hold Alt for shortcuts (double-tap to pin)',
    );
    expect(visibleWords()).not.toMatch(MAC_SYMBOLS);

    fireEvent.click(screen.getByRole('button', { name: 'Keyboard guide' }));
    const guide = screen.getByRole('dialog', { name: 'Keyboard guide' });
    expect(guide.querySelector('.guide-foot')!.textContent).toContain(
      'Tip: hold Alt on the console',
    );
    const showKeys = [...guide.querySelectorAll('.guide-row')].find(
      (row) => row.querySelector('b')!.textContent === 'Show keys on the console',
    )!;
    expect(showKeys.querySelector('kbd')!.textContent).toBe('Alt');
    const sync = [...guide.querySelectorAll('.guide-row')].find(
      (row) => row.querySelector('b')!.textContent === 'Sync',
    )!;
    expect([...sync.querySelectorAll('kbd')].map((cap) => cap.textContent)).toEqual([
      'Shift+A',
      'Shift+;',
    ]);
    expect(visibleWords()).not.toMatch(MAC_SYMBOLS);
  });

  it('draw the keyboard’s shift and bottom row as a PC keyboard names and orders them', () => {
    mockCommandChannel({ set_native_shortcuts_enabled: null });
    render(<ConsoleApp />);
    fireEvent.click(screen.getByRole('button', { name: 'Keyboard guide' }));
    expect(document.querySelector('.guide-key-row.row-3 .guide-key')!.textContent).toBe('shift');
    const bottom = [...document.querySelectorAll('.guide-key-row.row-4 .guide-key')];
    expect(bottom.map((key) => key.textContent)).toEqual([
      'ctrl',
      'super',
      'alt',
      'space',
      '←',
      '↑',
      '↓',
      '→',
    ]);
  });
});
