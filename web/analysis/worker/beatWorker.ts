// The analysis worker, served at /beat-worker.js as one self-contained module: Essentia's
// WebAssembly build (binary inline) with the worker's own grid. It answers one message at a
// time; a rhythm request is acknowledged with "essentia" before the work starts.
import { EssentiaWASM } from 'essentia.js/dist/essentia-wasm.es.js';
import Essentia from 'essentia.js/dist/essentia.js-core.es.js';
import type { AnalysisReply, AnalysisRequest, KeyRequest } from '../workerProtocol';
import { extractKey, extractRhythm } from './essentiaCalls';
import { rhythmGrid } from './rhythmGrid';

const DEFAULT_KEY_RATE = 44100;

interface WorkerScope {
  onmessage: ((event: MessageEvent<AnalysisRequest>) => void) | null;
  postMessage(reply: AnalysisReply): void;
}

const scope = self as unknown as WorkerScope;
// The library compiles its binary synchronously when this module loads; a failure there is
// the worker's own error, which the page reads as "unavailable".
const essentia = new Essentia(EssentiaWASM);

const isKeyRequest = (request: AnalysisRequest): request is KeyRequest =>
  'kind' in request && request.kind === 'key';

function answer(request: AnalysisRequest): AnalysisReply {
  const { id } = request;
  if (isKeyRequest(request)) {
    return {
      id,
      status: 'done',
      ...extractKey(essentia, request.samples, request.sampleRate || DEFAULT_KEY_RATE),
    };
  }
  scope.postMessage({ id, status: 'essentia' });
  const found = extractRhythm(essentia, request.samples);
  return {
    id,
    status: 'done',
    ...rhythmGrid(request.samples, found, request.duration, request.referenceBpm),
  };
}

scope.onmessage = (event) => {
  const request = event.data;
  try {
    scope.postMessage(answer(request));
  } catch (failure) {
    scope.postMessage({ id: request?.id, status: 'error', error: String(failure) });
  }
};
