import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { mockCommandChannel, refuse, type AnswerTable } from '../bridge/mockCommandChannel';
import { UpdateBadge } from './UpdateBadge';

const CHECK = 'plugin:updater|check';
const DOWNLOAD = 'plugin:updater|download';
const INSTALL = 'plugin:updater|install';
const CLOSE = 'plugin:resources|close';
const RESTART = 'plugin:process|restart';

const FIRST = 20_000;
const HOURS_4 = 14_400_000;

const offer = (version: string, rid: number) => ({
  rid,
  currentVersion: '0.1.20',
  version,
  date: null,
  body: null,
  rawJson: { version },
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

/** Runs the fake clock forward, letting the command answers settle on the way. */
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = async () => {
  fireEvent.click(screen.getByRole('button'));
  await advance(0);
};
const badge = () => screen.queryByRole('button');
const never = () => new Promise(() => {});

let warn: MockInstance<typeof console.warn>;

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
});

/** A badge whose first check found 0.1.21 (update 1, package 11). */
async function renderReady(table: AnswerTable = {}) {
  const channel = mockCommandChannel({
    [CHECK]: offer('0.1.21', 1),
    [DOWNLOAD]: 11,
    [INSTALL]: null,
    [CLOSE]: null,
    [RESTART]: never,
    ...table,
  });
  const view = render(<UpdateBadge busy={false} />);
  await advance(FIRST);
  expect(badge()).not.toBeNull();
  return { channel, ...view };
}

describe('UpdateBadge checking', () => {
  it('checks 20 s after mount, then every 4 h from mount, and shows nothing while none is offered', async () => {
    const channel = mockCommandChannel({ [CHECK]: null });
    render(<UpdateBadge busy={false} />);
    const checks = () => channel.argsOf(CHECK).length;
    await advance(FIRST - 1);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(HOURS_4 - FIRST - 1);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    await advance(HOURS_4);
    expect(checks()).toBe(3);
    expect(channel.calls.map((call) => [call.name, call.args])).toEqual([
      [CHECK, {}],
      [CHECK, {}],
      [CHECK, {}],
    ]);
    expect(badge()).toBeNull();
    expect(warn).not.toHaveBeenCalled();
  });

  it('shows the button only once the offered package has downloaded', async () => {
    const download = deferred<number>();
    const channel = mockCommandChannel({
      [CHECK]: offer('0.1.21', 1),
      [DOWNLOAD]: () => download.promise,
    });
    render(<UpdateBadge busy={false} />);
    await advance(FIRST);
    expect(channel.argsOf(DOWNLOAD)).toEqual([{ onEvent: null, rid: 1 }]);
    expect(badge()).toBeNull();

    download.resolve(11);
    await advance(0);
    const button = screen.getByRole('button');
    expect(button.className).toBe('update-badge');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.tabIndex).toBe(-1);
    expect(button.getAttribute('aria-disabled')).toBe('false');
    expect(button.title).toBe('Restart into Corvalane 0.1.21. Takes a few seconds.');
    expect(button.innerHTML).toBe(
      '<i aria-hidden="true"></i>UPDATE<span class="wide"> READY</span><b class="wide">RESTART</b>',
    );
    expect(warn).not.toHaveBeenCalled();
  });

  it('replaces the ready update with a newer one only after its download, releasing the older', async () => {
    const newer = deferred<number>();
    const { channel } = await renderReady();
    channel.answer(CHECK, offer('0.1.22', 2));
    channel.answer(DOWNLOAD, () => newer.promise);
    await advance(HOURS_4 - FIRST);
    expect(channel.argsOf(DOWNLOAD)).toHaveLength(2);
    expect(badge()?.title).toContain('0.1.21');
    expect(channel.argsOf(CLOSE)).toEqual([]);

    newer.resolve(12);
    await advance(0);
    expect(badge()?.title).toContain('0.1.22');
    expect(channel.argsOf(CLOSE)).toEqual([{ rid: 11 }, { rid: 1 }]);
    await click();
    expect(channel.argsOf(INSTALL)).toEqual([{ updateRid: 2, bytesRid: 12 }]);
  });

  it.each([
    ['the check', { [CHECK]: refuse('Could not resolve host') }, 'Could not resolve host', []],
    [
      'the download',
      { [CHECK]: offer('0.1.22', 2), [DOWNLOAD]: refuse('signature verification failed') },
      'signature verification failed',
      [{ rid: 2 }],
    ],
    ['an invalid answer', { [CHECK]: { version: '0.1.22' } }, 'Invalid update answer', []],
  ])('warns when %s fails and keeps the ready update', async (_, table, text, closed) => {
    const { channel } = await renderReady();
    for (const [name, answer] of Object.entries(table)) channel.answer(name, answer);
    await advance(HOURS_4 - FIRST);
    expect(warn).toHaveBeenCalledWith('Update check failed', text);
    expect(badge()?.title).toContain('0.1.21');
    // Only the failed offer is released, never the ready one.
    expect(channel.argsOf(CLOSE)).toEqual(closed);
  });

  it('lets a check whose download still runs finish before the next one starts', async () => {
    const slow = deferred<number>();
    const channel = mockCommandChannel({
      [CHECK]: offer('0.1.21', 1),
      [DOWNLOAD]: () => slow.promise,
    });
    render(<UpdateBadge busy={false} />);
    await advance(HOURS_4);
    expect(channel.argsOf(CHECK)).toHaveLength(1);

    slow.resolve(11);
    await advance(HOURS_4);
    expect(channel.argsOf(CHECK)).toHaveLength(2);
    expect(badge()).not.toBeNull();
  });

  it.each([
    ['its check', CHECK, 1, [{ rid: 1 }]],
    ['its download', DOWNLOAD, 11, [{ rid: 11 }, { rid: 1 }]],
  ])(
    'on unmount stops its timers and never offers what %s finds later',
    async (_, name, value, closed) => {
      const pending = deferred<unknown>();
      const channel = mockCommandChannel({
        [CHECK]: offer('0.1.21', 1),
        [DOWNLOAD]: 11,
        [CLOSE]: null,
        [name]: () => pending.promise,
      });
      const { unmount } = render(<UpdateBadge busy={false} />);
      await advance(FIRST);
      unmount();
      pending.resolve(name === CHECK ? offer('0.1.21', 1) : value);
      await advance(2 * HOURS_4);
      expect(channel.argsOf(CHECK)).toHaveLength(1);
      expect(channel.argsOf(DOWNLOAD)).toHaveLength(name === CHECK ? 0 : 1);
      expect(channel.argsOf(CLOSE)).toEqual(closed);
      expect(warn).not.toHaveBeenCalled();
    },
  );
});

describe('UpdateBadge installing', () => {
  it('waits while a deck plays and ignores clicks until both decks stop', async () => {
    const { channel, rerender } = await renderReady();
    rerender(<UpdateBadge busy />);
    const button = screen.getByRole('button');
    expect(button.className).toBe('update-badge waiting');
    expect(button.textContent).toBe('UPDATE READY');
    expect(button.getAttribute('aria-disabled')).toBe('true');
    expect(button.title).toBe('Corvalane 0.1.21 is ready. Stop both decks to restart into it.');
    await click();
    expect(channel.argsOf(INSTALL)).toEqual([]);

    rerender(<UpdateBadge busy={false} />);
    expect(button.textContent).toBe('UPDATE READYRESTART');
    await click();
    expect(channel.argsOf(INSTALL)).toEqual([{ updateRid: 1, bytesRid: 11 }]);
  });

  it('shows UPDATING… while installing, ignores clicks, and restarts even if a deck starts', async () => {
    const install = deferred<null>();
    const { channel, rerender } = await renderReady({ [INSTALL]: () => install.promise });
    await click();
    const button = screen.getByRole('button');
    expect(button.textContent).toBe('UPDATING…');
    expect(button.getAttribute('aria-disabled')).toBe('true');
    await click();
    rerender(<UpdateBadge busy />);
    expect(button.textContent).toBe('UPDATING…');

    install.resolve(null);
    await advance(0);
    expect(channel.argsOf(INSTALL)).toHaveLength(1);
    expect(channel.argsOf(RESTART)).toEqual([{}]);
    expect(button.textContent).toBe('UPDATING…');
    expect(warn).not.toHaveBeenCalled();
  });

  it.each([
    [
      'the installation',
      { [INSTALL]: refuse('signature verification failed') },
      'signature verification failed',
      2,
      0,
    ],
    // The first installation replaced the executable and took the package: only the restart is left.
    ['the restart', { [RESTART]: refuse('exec failed') }, 'exec failed', 1, 2],
  ])(
    'when %s fails, warns, shows the ready button and a click retries it',
    async (_, table, text, installs, restarts) => {
      const { channel } = await renderReady(table);
      await click();
      expect(warn).toHaveBeenCalledWith('Update install failed', text);
      expect(screen.getByRole('button').textContent).toBe('UPDATE READYRESTART');
      expect(screen.getByRole('button').getAttribute('aria-disabled')).toBe('false');

      await click();
      expect(channel.argsOf(INSTALL)).toHaveLength(installs);
      expect(channel.argsOf(RESTART)).toHaveLength(restarts);
      expect(warn).toHaveBeenCalledTimes(2);
    },
  );
});
