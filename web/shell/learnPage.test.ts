import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { LEARN_URL } from './KeyboardGuide';
import { openLearnPage } from './learnPage';

describe('openLearnPage', () => {
  it('hands the page to the user’s browser and cancels the link', async () => {
    const channel = mockCommandChannel({ 'plugin:opener|open_url': null });
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const event = { preventDefault: vi.fn() };
    expect(await openLearnPage(event)).toBeNull();
    expect(event.preventDefault).toHaveBeenCalled();
    expect(channel.argsOf('plugin:opener|open_url')).toEqual([{ url: LEARN_URL }]);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ['inside the application: answers why, never opening it in a window of ours', 'main', 0],
    ['in a plain browser: falls back to a new tab', undefined, 1],
  ])('when the opener fails %s', async (_, label, opened) => {
    mockCommandChannel({ 'plugin:opener|open_url': refuse('denied') });
    vi.stubGlobal('__corvalaneWindowLabel', label);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const failure = await openLearnPage({ preventDefault: () => undefined });
    expect(open).toHaveBeenCalledTimes(opened);
    if (opened) {
      expect(open).toHaveBeenCalledWith(LEARN_URL, '_blank', 'noopener,noreferrer');
      expect(failure).toBeNull();
    } else {
      expect(failure).toBe('Could not open your browser: denied');
    }
  });
});
