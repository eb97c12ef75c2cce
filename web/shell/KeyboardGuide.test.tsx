import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { KeyboardGuide } from './KeyboardGuide';
import { openLearnPage } from './learnPage';

const renderGuide = () => {
  const props = { onClose: vi.fn(), onLearn: vi.fn(async () => null), onGetStarted: vi.fn() };
  render(<KeyboardGuide {...props} />);
  return props;
};
const key = (cap: string) => document.querySelector(`[data-key="${cap}"]`)!;
const rowClasses = () =>
  Object.fromEntries(
    [...document.querySelectorAll('.guide-row')].map((row) => [
      row.querySelector('b')!.textContent,
      row.className,
    ]),
  );

describe('KeyboardGuide', () => {
  it('lights a pointed key and marks the rows that use it, dimming the rest', () => {
    renderGuide();
    fireEvent.mouseEnter(key('5'));
    expect(document.querySelectorAll('.lit')).toHaveLength(0);
    fireEvent.mouseEnter(key('J'));
    expect(key('J').className).toContain('lit');
    const classes = rowClasses();
    const matches = Object.keys(classes).filter((action) => classes[action].includes('match'));
    expect(matches).toEqual(['Import from SoundCloud', 'Beat jump', 'Jump size']);
    expect(Object.values(classes).filter((c) => c.includes('dim'))).toHaveLength(25);
  });

  it('lights a pressed key outside the search field and keeps typing inside it', () => {
    renderGuide();
    fireEvent.keyDown(window, { key: ' ', code: 'Space' });
    expect(key('SPACE').className).toContain('lit');
    const search = screen.getByRole('searchbox', { name: 'Search shortcuts' });
    const slash = fireEvent.keyDown(window, { key: '/', code: 'Slash' });
    expect(slash).toBe(false);
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: '  zzz ' } });
    expect(document.querySelector('.guide-empty')!.textContent).toBe(
      'No shortcut matches “  zzz ”.',
    );
    expect(document.querySelectorAll('.guide-key:not(.faded)')).toHaveLength(0);
    expect(document.querySelector('.guide-first-mix')).toBeNull();
  });

  it('closes from the shade but not from a click inside, and offers the get-started restart', () => {
    const props = renderGuide();
    fireEvent.click(screen.getByRole('dialog'));
    expect(props.onClose).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.help-shade')!);
    expect(props.onClose).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole('button', { name: 'Get started guide' }));
    expect(props.onGetStarted).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole('link', { name: 'Learn the fundamentals ↗' }));
    expect(props.onLearn).toHaveBeenCalledOnce();
  });

  it('shows why the learn page did not open beside its link, and clears it on the next try', async () => {
    const channel = mockCommandChannel({
      'plugin:opener|open_url': refuse('No application is registered for https'),
    });
    vi.stubGlobal('__corvalaneWindowLabel', 'main');
    render(<KeyboardGuide onClose={vi.fn()} onLearn={openLearnPage} />);
    const link = screen.getByRole('link', { name: 'Learn the fundamentals ↗' });
    fireEvent.click(link);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(
      'Could not open your browser: No application is registered for https',
    );
    expect(alert.parentElement).toBe(link.parentElement);

    channel.answer('plugin:opener|open_url', null);
    fireEvent.click(link);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
