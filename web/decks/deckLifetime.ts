// A deck's engine and its analysis worker belong to the console, not to the deck's panel:
// they are made once and ended together when the console goes.
import { DeckEngine } from './DeckEngine';
import { endDeckWorker } from './deckWorker';

/** A deck engine and its analysis worker, ended together when the console goes. */
export function createDeckEngine(tempoFactor = 1): DeckEngine {
  const deck = new DeckEngine();
  deck.tempoBaseline = tempoFactor;
  return deck;
}

export function endDeckEngine(deck: DeckEngine): void {
  deck.dispose();
  endDeckWorker(deck);
}
