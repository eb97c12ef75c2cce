// Each deck's own analysis worker: made at its first fresh worker grid and kept for the
// deck's life. Only the latest request of the deck's latest load is answered; a worker that
// fails is dropped, so the next load starts a fresh one instead of waiting on a dead one.
import {
  createAnalysisWorker,
  type AnalysisReply,
  type RhythmRequest,
} from '../analysis/workerProtocol';

interface DeckWorker {
  worker: Worker | null;
  /** The deck's request counter: a reply to any other number is dropped. */
  request: number;
}

const decks = new WeakMap<object, DeckWorker>();

function stateOf(deck: object): DeckWorker {
  let state = decks.get(deck);
  if (!state) {
    state = { worker: null, request: 0 };
    decks.set(deck, state);
  }
  return state;
}

/** Takes the deck's next request number (also for native requests, so both stay in order). */
export const nextRequest = (deck: object) => ++stateOf(deck).request;

export const isLatestRequest = (deck: object, request: number) => stateOf(deck).request === request;

export interface WorkerHandlers {
  /** Every reply to this request, the acknowledgement among them. */
  reply(reply: AnalysisReply): void;
  /** The worker could not load or raised an error. */
  fail(): void;
}

/**
 * Sends `request` (its id a number from `nextRequest`) to the deck's worker; replies to
 * other ids, and replies after a later request, never reach `handlers`.
 */
export function postRhythmRequest(deck: object, request: RhythmRequest, handlers: WorkerHandlers) {
  const state = stateOf(deck);
  const worker = state.worker ?? createAnalysisWorker();
  state.worker = worker;
  worker.onmessage = (event: MessageEvent<AnalysisReply>) => {
    if (event.data?.id === request.id && state.request === request.id) handlers.reply(event.data);
  };
  worker.onerror = () => {
    if (state.worker === worker) state.worker = null;
    worker.terminate();
    if (state.request === request.id) handlers.fail();
  };
  worker.postMessage(request, [request.samples.buffer]);
}

/** The deck leaves the page: its worker ends. */
export function endDeckWorker(deck: object): void {
  const state = decks.get(deck);
  state?.worker?.terminate();
  decks.delete(deck);
}
