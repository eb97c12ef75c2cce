import { describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse } from './mockCommandChannel';
import { checkForUpdate, relaunch, Update, type DownloadEvent } from './updater';

const OFFER = {
  rid: 7,
  currentVersion: '0.1.20',
  version: '0.1.21',
  date: '2025-05-01T10:00:00Z',
  body: 'Fixes.',
  rawJson: { version: '0.1.21', platforms: {} },
};

const update = () => new Update(OFFER);

describe('checkForUpdate', () => {
  it('asks with no arguments and makes a handle of the offer, or null when none', async () => {
    const channel = mockCommandChannel({ 'plugin:updater|check': OFFER });
    const found = await checkForUpdate();
    expect(channel.calls).toEqual([{ name: 'plugin:updater|check', args: {}, road: 'fetch' }]);
    expect(found).toBeInstanceOf(Update);
    expect({ ...found }).toMatchObject(OFFER);

    channel.answer('plugin:updater|check', null);
    await expect(checkForUpdate()).resolves.toBeNull();
  });

  it.each([
    ['a refusal', refuse('the update address must use https'), 'the update address must use https'],
    ['an offer without a resource', { ...OFFER, rid: 'x' }, 'Invalid update answer'],
    ['an offer without a version', { ...OFFER, version: undefined }, 'Invalid update answer'],
  ])('rejects with a text on %s', async (_, answer, text) => {
    mockCommandChannel({ 'plugin:updater|check': answer });
    await expect(checkForUpdate()).rejects.toBe(text);
  });
});

describe('Update', () => {
  it('downloads without a progress channel, installs the package, then releases the update', async () => {
    const channel = mockCommandChannel({
      'plugin:updater|download': 31,
      'plugin:updater|install': null,
      'plugin:resources|close': null,
    });
    const handle = update();
    await handle.download();
    await handle.install();
    await handle.close();
    expect(channel.calls.map(({ name, args }) => [name, args])).toEqual([
      ['plugin:updater|download', { onEvent: null, rid: 7 }],
      ['plugin:updater|install', { updateRid: 7, bytesRid: 31 }],
      // The installation took the package with it.
      ['plugin:resources|close', { rid: 7 }],
    ]);
  });

  it('releases both the package and the update when closed after a download', async () => {
    const channel = mockCommandChannel({
      'plugin:updater|download': 31,
      'plugin:resources|close': (args: Record<string, unknown>) =>
        args.rid === 31 ? refuse('resource not found') : null,
    });
    const handle = update();
    await handle.download();
    // A lost package must not keep the update itself from being released.
    await expect(handle.close()).rejects.toBe('resource not found');
    expect(channel.argsOf('plugin:resources|close')).toEqual([{ rid: 31 }, { rid: 7 }]);
  });

  it('refuses to install what it has not downloaded, and keeps a package whose install failed', async () => {
    const channel = mockCommandChannel({
      'plugin:updater|download': 31,
      'plugin:updater|install': refuse('signature verification failed'),
    });
    const handle = update();
    await expect(handle.install()).rejects.toBe('The update has not been downloaded');
    expect(channel.calls).toEqual([]);
    await handle.download();
    await expect(handle.install()).rejects.toBe('signature verification failed');
    await expect(handle.install()).rejects.toBe('signature verification failed');
    expect(channel.argsOf('plugin:updater|install')).toEqual([
      { updateRid: 7, bytesRid: 31 },
      { updateRid: 7, bytesRid: 31 },
    ]);
  });

  it('hears progress on a fresh event name and stops listening afterwards', async () => {
    const sent: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 200 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Finished' },
    ];
    const channel = mockCommandChannel({
      'plugin:updater|download': (args: Record<string, unknown>) => {
        for (const payload of sent) channel.emit(String(args.onEvent), payload);
        return 31;
      },
    });
    const onProgress = vi.fn();
    await update().download(onProgress);
    await update().download(onProgress);
    expect(onProgress.mock.calls.map(([event]) => event)).toEqual([...sent, ...sent]);

    const [first, second] = channel.argsOf('plugin:updater|download').map((args) => args.onEvent);
    expect(first).toMatch(/^corvalane-/);
    expect(second).not.toBe(first);
    channel.emit(String(first), { event: 'Finished' });
    expect(onProgress).toHaveBeenCalledTimes(sent.length * 2);
  });

  it('stops listening when the download fails', async () => {
    const channel = mockCommandChannel({
      'plugin:updater|download': refuse('signature verification failed'),
    });
    const onProgress = vi.fn();
    await expect(update().download(onProgress)).rejects.toBe('signature verification failed');
    const [{ onEvent }] = channel.argsOf('plugin:updater|download');
    channel.emit(String(onEvent), { event: 'Finished' });
    expect(onProgress).not.toHaveBeenCalled();
  });
});

describe('relaunch', () => {
  it('asks the process plug-in to restart', async () => {
    const channel = mockCommandChannel({ 'plugin:process|restart': refuse('exec failed') });
    await expect(relaunch()).rejects.toBe('exec failed');
    expect(channel.calls.map(({ name, args }) => [name, args])).toEqual([
      ['plugin:process|restart', {}],
    ]);
  });
});
