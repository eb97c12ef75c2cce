// The keylock worklet: registers the keylock processor in the audio worklet scope. Built
// into its own self-contained file, served from the web root as /keylock-processor.js.

import { MAX_RATE, MIN_RATE } from './constants';
import { KeyLockProcessor } from './KeyLockProcessor';
import type { KeylockMessage } from './protocol';

// What the audio worklet scope provides (not in TypeScript's DOM library).
declare const sampleRate: number;
declare const currentFrame: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: typeof AudioWorkletProcessor): void;

/** The node's name; the player creates its node by it (KEYLOCK_PROCESSOR in KeylockPlayer.ts). */
const NAME = 'keylock';

const NO_OUTPUT: Float32Array[] = [];
/** Names of the start doorbell's parameters and their largest value (RING_PARAMS in KeylockPlayer.ts). */
const RING_PARAMS = ['voice', 'offsetHigh', 'offsetLow', 'atHigh', 'atLow', 'track'] as const;
const RING_LIMIT = 2 ** 24;
const RING_SPLIT = 2 ** 16;

class KeyLockWorklet extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [
      {
        name: 'playbackRate',
        defaultValue: 1,
        minValue: MIN_RATE,
        maxValue: MAX_RATE,
        automationRate: 'k-rate',
      },
      // The start doorbell (RING_PARAMS in KeylockPlayer.ts): whole numbers below 2^24,
      // exact in the parameters' 32-bit floats; frames are split into 2^16 parts.
      ...RING_PARAMS.map((name) => ({
        name,
        defaultValue: 0,
        minValue: 0,
        maxValue: RING_LIMIT,
        automationRate: 'k-rate',
      })),
    ];
  }

  private readonly processor = new KeyLockProcessor(sampleRate, (reply, transfer = []) =>
    this.port.postMessage(reply, transfer),
  );

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<KeylockMessage>) =>
      this.processor.receive(event.data);
  }

  process(
    _inputs: Float32Array[][],
    outputs: Float32Array[][],
    parameters: Record<string, Float32Array>,
  ): boolean {
    const voice = parameters.voice?.[0] ?? 0;
    if (voice > 0)
      this.processor.ring(
        voice,
        parameters.offsetHigh[0] * RING_SPLIT + parameters.offsetLow[0],
        parameters.atHigh[0] * RING_SPLIT + parameters.atLow[0],
        parameters.track[0],
      );
    return this.processor.process(
      outputs[0] ?? NO_OUTPUT,
      parameters.playbackRate[0],
      currentFrame,
    );
  }
}

registerProcessor(NAME, KeyLockWorklet);
