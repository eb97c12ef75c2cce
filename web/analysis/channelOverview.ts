// The deck overview off the page's thread: a copy of the first channel, made in slices, goes
// to a worker (one for the page, made at the first overview). Where no worker runs (the unit
// tests, a worker that failed) the page computes it itself, between yields.
import type { OverviewReply, OverviewRequest } from './overviewProtocol';
import type { Energy } from './trackAnalysis';
import { energyClass, waveformOverview, type WaveformOverview } from './waveformOverview';
import { yieldToPage } from './yieldToPage';

/** Samples copied between yields. */
const COPY_SLICE = 1 << 19;

export interface ChannelOverview {
  overview: WaveformOverview;
  energy: Energy;
}

interface Pending {
  resolve(answer: ChannelOverview): void;
  reject(error: Error): void;
}

let worker: Worker | null = null;
let lastRequest = 0;
const pending = new Map<number, Pending>();

function startWorker(): Worker | null {
  if (typeof Worker === 'undefined') return null;
  let started: Worker;
  try {
    started = new Worker(new URL('./overviewWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  started.onmessage = ({ data: reply }: MessageEvent<OverviewReply>) => {
    const waiting = pending.get(reply?.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if ('error' in reply) waiting.reject(new Error(reply.error));
    else waiting.resolve({ overview: reply.overview, energy: reply.energy });
  };
  // A worker that fails ends: its requests are drawn here, the next one starts a fresh worker.
  started.onerror = () => {
    if (worker === started) worker = null;
    started.terminate();
    for (const waiting of pending.values()) waiting.reject(new Error('The overview worker failed'));
    pending.clear();
  };
  return started;
}

async function copyInSlices(channel: Float32Array): Promise<Float32Array> {
  const copy = new Float32Array(channel.length);
  for (let from = 0; from < channel.length; from += COPY_SLICE) {
    if (from > 0) await yieldToPage();
    copy.set(channel.subarray(from, from + COPY_SLICE), from);
  }
  return copy;
}

async function ask(
  target: Worker,
  channel: Float32Array,
  duration: number,
  sampleRate: number,
): Promise<ChannelOverview> {
  const id = ++lastRequest;
  const copy = await copyInSlices(channel);
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    const request: OverviewRequest = { id, channel: copy, duration, sampleRate };
    target.postMessage(request, [copy.buffer]);
  });
}

/** The overview and energy class of `channel`, computed in the worker where one runs. */
export async function channelOverview(
  channel: Float32Array,
  duration: number,
  sampleRate: number,
): Promise<ChannelOverview> {
  worker ??= startWorker();
  const target = worker;
  if (target) {
    try {
      return await ask(target, channel, duration, sampleRate);
    } catch (error) {
      console.warn('Overview worker unavailable, drawing the overview here', error);
    }
  }
  return {
    overview: await waveformOverview(channel, duration, sampleRate),
    energy: energyClass(channel),
  };
}
