// A deck's fixed audio path: three-band equaliser, auto-gain trim and volume, into the
// deck's effect rack (or, until the mixer exists, the context's output).
import type { DeckEq } from './deckTypes';

/** Band centres: shelves at 250 Hz and 4 kHz, a broad peak at 1 kHz. */
const LOW_SHELF_HZ = 250;
const MID_PEAK_HZ = 1000;
const MID_Q = 0.8;
const HIGH_SHELF_HZ = 4000;

export type EqBand = keyof DeckEq;

export interface DeckChain {
  low: BiquadFilterNode;
  mid: BiquadFilterNode;
  high: BiquadFilterNode;
  trim: GainNode;
  output: GainNode;
  dispose(): void;
}

export const dbToGain = (db: number) => 10 ** (db / 20);

/** What building a chain needs of an audio context. */
export type ChainContext = Pick<BaseAudioContext, 'createBiquadFilter' | 'createGain'>;

/** Builds low → mid → high → trim → output → destination at the deck's current settings. */
export function createDeckChain(
  context: ChainContext,
  destination: AudioNode,
  settings: { eq: DeckEq; trimDb: number; volume: number },
): DeckChain {
  const filter = (type: BiquadFilterType, frequency: number, gain: number) => {
    const node = context.createBiquadFilter();
    node.type = type;
    node.frequency.value = frequency;
    node.gain.value = gain;
    return node;
  };
  const low = filter('lowshelf', LOW_SHELF_HZ, settings.eq.low);
  const mid = filter('peaking', MID_PEAK_HZ, settings.eq.mid);
  mid.Q.value = MID_Q;
  const high = filter('highshelf', HIGH_SHELF_HZ, settings.eq.high);
  const trim = context.createGain();
  trim.gain.value = dbToGain(settings.trimDb);
  const output = context.createGain();
  output.gain.value = settings.volume / 100;
  low.connect(mid);
  mid.connect(high);
  high.connect(trim);
  trim.connect(output);
  output.connect(destination);
  const nodes = [low, mid, high, trim, output];
  return {
    low,
    mid,
    high,
    trim,
    output,
    dispose: () => nodes.forEach((node) => node.disconnect()),
  };
}
