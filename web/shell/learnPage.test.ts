import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from '../bridge/mockCommandChannel';
import { LEARN_URL } from './KeyboardGuide';
import { openLearnPage } from './learnPage';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('openLearnPage', () => {
  it('hands the page to the user’s browser and cancels the link', async () => {
    const channel = mockCommandChannel({ 'plugin:opener|open_url': null });
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const event = { preventDefault: vi.fn() };
    openLearnPage(event);
    await settle();
    expect(event.preventDefault).toHaveBeenCalled();
    expect(channel.argsOf('plugin:opener|open_url')).toEqual([{ url: LEARN_URL }]);
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ['inside the application: never opens it in a window of ours', 'main', 0],
    ['in a plain browser: falls back to a new tab', undefined, 1],
  ])('when the opener fails %s', async (_, label, opened) => {
    mockCommandChannel({ 'plugin:opener|open_url': refuse('denied') });
    vi.stubGlobal('__corvalaneWindowLabel', label);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openLearnPage({ preventDefault: () => undefined });
    await settle();
    expect(open).toHaveBeenCalledTimes(opened);
    if (opened) expect(open).toHaveBeenCalledWith(LEARN_URL, '_blank', 'noopener,noreferrer');
  });
});
