import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWorker, installFakeWorker, postedWorker } from './fakeWorker';

/** Offline renders as the key detection makes them: a record of each and a silent result. */
const renders: { channels: number; length: number; rate: number; start: number[] }[] = [];

class FakeOfflineContext {
  readonly destination = {};
  private readonly render;

  constructor(channels: number, length: number, rate: number) {
    this.render = { channels, length, rate, start: [] as number[] };
    renders.push(this.render);
  }

  createBufferSource() {
    return {
      buffer: null,
      connect: () => undefined,
      start: (...args: number[]) => this.render.start.push(...args),
    };
  }

  async startRendering() {
    const data = new Float32Array(this.render.length);
    return { getChannelData: () => data };
  }
}

const track = (duration: number) => ({ duration }) as AudioBuffer;

let detectKey: (buffer: AudioBuffer) => Promise<string | null>;

beforeEach(async () => {
  renders.length = 0;
  installFakeWorker();
  vi.stubGlobal('OfflineAudioContext', FakeOfflineContext);
  // A fresh module: no shared key worker yet.
  vi.resetModules();
  ({ detectKey } = await import('./keyDetection'));
});

describe('detectKey', () => {
  it('renders two minutes from the middle at 22,050 Hz in mono and answers with the Camelot code', async () => {
    const pending = detectKey(track(200));
    const worker = await postedWorker();
    expect(renders).toEqual([
      { channels: 1, length: 120 * 22050, rate: 22050, start: [0, 40, 120] },
    ]);
    const { message, transfer } = worker.posted[0];
    expect(message).toMatchObject({ kind: 'key', sampleRate: 22050 });
    expect(transfer).toEqual([(message.samples as Float32Array).buffer]);
    worker.reply({ id: worker.lastId, status: 'essentia' });
    worker.reply({ id: worker.lastId, status: 'done', key: 'A', scale: 'minor', strength: 0.8 });
    await expect(pending).resolves.toBe('8A');
  });

  it('takes a short track whole', async () => {
    void detectKey(track(30));
    await postedWorker();
    expect(renders[0]).toEqual({ channels: 1, length: 30 * 22050, rate: 22050, start: [0, 0, 30] });
  });

  it('shares one worker and answers each request by its id; an error or missing scale is no key', async () => {
    const first = detectKey(track(10));
    const worker = await postedWorker();
    const second = detectKey(track(10));
    await vi.waitFor(() => expect(worker.posted).toHaveLength(2));
    expect(FakeWorker.created).toHaveLength(1);
    const [a, b] = worker.posted.map(({ message }) => message.id as number);
    worker.reply({ id: b, status: 'done', key: 'Db', scale: 'major', strength: 0.5 });
    worker.reply({ id: a, status: 'error', error: 'Error: no audio' });
    await expect(second).resolves.toBe('3B');
    await expect(first).resolves.toBeNull();
    const third = detectKey(track(10));
    await vi.waitFor(() => expect(worker.posted).toHaveLength(3));
    worker.reply({ id: worker.lastId, status: 'done', key: 'A' });
    await expect(third).resolves.toBeNull();
  });

  it('answers every waiting detection with no key when the worker fails, and starts afresh', async () => {
    const first = detectKey(track(10));
    const worker = await postedWorker();
    const second = detectKey(track(10));
    await vi.waitFor(() => expect(worker.posted).toHaveLength(2));
    worker.fail();
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toBeNull();
    expect(worker.terminated).toBe(true);

    const third = detectKey(track(10));
    const fresh = await postedWorker(2);
    fresh.reply({ id: fresh.lastId, status: 'done', key: 'C', scale: 'major', strength: 1 });
    await expect(third).resolves.toBe('8B');
  });
});
