import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { mockCommandChannel, type CommandChannel } from './mockCommandChannel';
import { useShortcutGate } from './useShortcutGate';

let channel: CommandChannel;
/** The gate's commands and release events, in the order they happened. */
let log: string[];
const onReleaseHeld = () => log.push('release-held');

beforeEach(() => {
  log = [];
  channel = mockCommandChannel({
    set_native_shortcuts_enabled: ({ enabled }: Record<string, unknown>) => {
      log.push(`enabled ${String(enabled)}`);
      return null;
    },
  });
  window.addEventListener('corvalane-release-held', onReleaseHeld);
});

afterEach(() => {
  window.removeEventListener('corvalane-release-held', onReleaseHeld);
  document.body.className = '';
  document.body.replaceChildren();
});

/** Lets the class observer and the command mock run. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function mountGate() {
  const gate = renderHook(() => useShortcutGate());
  return settle().then(() => gate);
}

describe('useShortcutGate', () => {
  it('switches native shortcuts on at start and off at cleanup', async () => {
    const { unmount } = await mountGate();
    unmount();
    await settle();
    expect(log).toEqual(['enabled true', 'enabled false']);
  });

  it.each(['crates-open', 'quick-load-open', 'library-mode', 'help-open'])(
    'releases held keys, then switches off, while the body has "%s"',
    async (name) => {
      await mountGate();
      document.body.classList.add(name);
      await settle();
      document.body.classList.remove(name);
      await settle();
      expect(log).toEqual(['enabled true', 'release-held', 'enabled false', 'enabled true']);
    },
  );

  it('ignores other body classes but still sends at each change', async () => {
    await mountGate();
    document.body.classList.add('show-keys');
    await settle();
    expect(log).toEqual(['enabled true', 'enabled true']);
  });

  it('is blocked from the start when an overlay is already open', async () => {
    document.body.classList.add('help-open');
    await mountGate();
    expect(log).toEqual(['release-held', 'enabled false']);
  });

  it.each([
    ['a search field', '<input type="search">', false],
    ['a text area', '<textarea></textarea>', false],
    ['editable content', '<div contenteditable="true" tabindex="0"></div>', false],
    ['a button', '<button></button>', true],
    ['a slider', '<input type="range">', true],
  ])('follows the focus into and out of %s', async (_, html, stays) => {
    document.body.innerHTML = html;
    await mountGate();
    (document.body.firstElementChild as HTMLElement).focus();
    await settle();
    (document.body.firstElementChild as HTMLElement).blur();
    await settle();
    const focused = stays ? ['enabled true'] : ['release-held', 'enabled false'];
    expect(log).toEqual(['enabled true', ...focused, 'enabled true']);
  });

  it('stops following the page after cleanup', async () => {
    const { unmount } = await mountGate();
    unmount();
    document.body.classList.add('help-open');
    document.body.innerHTML = '<input>';
    (document.body.firstElementChild as HTMLElement).focus();
    await settle();
    expect(log).toEqual(['enabled true', 'enabled false']);
    expect(channel.calls).toHaveLength(2);
  });
});
