// Key detection in the shared key worker: two minutes from the middle of the track, mixed to
// mono at 22,050 Hz by an offline render, answered as a Camelot code.
import { toCamelot } from './camelot';
import {
  createAnalysisWorker,
  newRequestId,
  type AnalysisReply,
  type KeyRequest,
} from './workerProtocol';

const KEY_RATE = 22050;
/** Longest excerpt the key analysis looks at (s). */
const KEY_EXCERPT_SECONDS = 120;

type Answer = (code: string | null) => void;

let keyWorker: Worker | null = null;
const waiting = new Map<number, Answer>();

function sharedKeyWorker(): Worker {
  if (keyWorker) return keyWorker;
  const worker = createAnalysisWorker();
  worker.onmessage = (event: MessageEvent<AnalysisReply>) => {
    const reply = event.data;
    if (reply?.status !== 'done' && reply?.status !== 'error') return;
    const answer = waiting.get(reply.id);
    if (!answer) return;
    waiting.delete(reply.id);
    const { key, scale } = reply as { key?: unknown; scale?: unknown };
    answer(typeof key === 'string' && typeof scale === 'string' ? toCamelot(key, scale) : null);
  };
  // A worker that fails answers everyone waiting with no key; the next detection starts afresh.
  worker.onerror = () => {
    if (keyWorker === worker) keyWorker = null;
    worker.terminate();
    const answers = [...waiting.values()];
    waiting.clear();
    for (const answer of answers) answer(null);
  };
  keyWorker = worker;
  return worker;
}

/** The middle of the track, mixed to mono at 22,050 Hz. */
async function keyExcerpt(buffer: AudioBuffer): Promise<Float32Array> {
  const seconds = Math.min(buffer.duration, KEY_EXCERPT_SECONDS);
  const context = new OfflineAudioContext(1, Math.ceil(seconds * KEY_RATE), KEY_RATE);
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start(0, Math.max(0, (buffer.duration - seconds) / 2), seconds);
  const rendered = await context.startRendering();
  // A copy: the render's own storage cannot be handed to the worker.
  return rendered.getChannelData(0).slice();
}

/** The Camelot code of the buffer's key, or null; rejects only when the excerpt cannot be rendered. */
export async function detectKey(buffer: AudioBuffer): Promise<string | null> {
  const samples = await keyExcerpt(buffer);
  const worker = sharedKeyWorker();
  const id = newRequestId();
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    const request: KeyRequest = { id, kind: 'key', samples, sampleRate: KEY_RATE };
    worker.postMessage(request, [samples.buffer]);
  });
}
