import { afterEach, describe, expect, it, vi } from 'vitest';
import { channelOverview } from './channelOverview';
import { installFakeWorker, postedWorker } from './fakeWorker';
import { drumBuffer } from './testSignals';
import { energyClass, waveformOverview, waveformOverviewNow } from './waveformOverview';

const RATE = 44100;
const SECONDS = 10;
const channel = () => drumBuffer(126, SECONDS, RATE).getChannelData(0);

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the deck overview', () => {
  it('is the same in one go (a worker) as in slices (the page)', async () => {
    const samples = channel();
    expect(waveformOverviewNow(samples, SECONDS, RATE)).toEqual(
      await waveformOverview(samples, SECONDS, RATE),
    );
  });

  // One worker for the page: its life runs through the steps below, in order.
  it('goes to the worker as a transferred copy; a failed worker gives way to the page, then to a fresh one', async () => {
    installFakeWorker();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const samples = channel();
    const asked = channelOverview(samples, SECONDS, RATE);
    const worker = await postedWorker();
    const [{ message, transfer }] = worker.posted;
    const sent = message.channel as Float32Array;
    expect(transfer).toEqual([sent.buffer]);
    expect(sent === samples).toBe(false);
    expect(sent.length === samples.length && sent.every((x, i) => x === samples[i])).toBe(true);
    const overview = waveformOverviewNow(sent, SECONDS, RATE);
    worker.reply({ id: worker.lastId, overview, energy: 'HIGH' });
    expect(await asked).toEqual({ overview, energy: 'HIGH' });

    const drawnHere = channelOverview(samples, SECONDS, RATE);
    await vi.waitFor(() => expect(worker.posted).toHaveLength(2));
    worker.fail();
    expect(await drawnHere).toEqual({
      overview: await waveformOverview(samples, SECONDS, RATE),
      energy: energyClass(samples),
    });
    expect(worker.terminated).toBe(true);

    void channelOverview(samples, SECONDS, RATE);
    expect((await postedWorker(2)).posted).toHaveLength(1);
  });
});
