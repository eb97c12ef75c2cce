// Page side of the keylock worklet: one node per deck and audio context, handing out
// voices. Starting a voice takes the node over; the processor tells when a voice ended.

import { addKeylockModule } from './workletModule';
import { KeylockVoice } from './KeylockVoice';
import type { KeylockMessage, KeylockReply } from './protocol';

/** The processor's registered name (NAME in worklet.ts). */
export const KEYLOCK_PROCESSOR = 'keylock';

export class KeylockPlayer {
  /** The buffer last sent to the processor, or null. */
  loaded: AudioBuffer | null = null;
  /** Voices started and not yet stopped or ended, by id. */
  readonly voices = new Map<number, KeylockVoice>();
  private nextId = 1;

  constructor(readonly node: AudioWorkletNode) {
    node.port.onmessage = (event: MessageEvent<KeylockReply>) => this.receive(event.data);
  }

  get playbackRate(): AudioParam {
    return this.node.parameters.get('playbackRate')!;
  }

  /** Sends copies of the first two channels (the deck's buffer stays intact); stops every voice. */
  setBuffer(buffer: AudioBuffer): void {
    const count = Math.min(2, buffer.numberOfChannels);
    const channels = Array.from({ length: count }, (_, c) => buffer.getChannelData(c).slice());
    this.post(
      { type: 'buffer', channels },
      channels.map((data) => data.buffer),
    );
    this.loaded = buffer;
    this.voices.clear();
  }

  voice(): KeylockVoice {
    return new KeylockVoice(this, this.nextId++);
  }

  post(message: KeylockMessage, transfer: Transferable[] = []): void {
    this.node.port.postMessage(message, transfer);
  }

  dispose(): void {
    this.node.port.onmessage = null;
    this.node.disconnect();
  }

  private receive(reply: KeylockReply): void {
    if (reply?.type !== 'ended') return;
    const voice = this.voices.get(reply.id);
    if (!voice) return; // stopped, or from before the last buffer
    this.voices.delete(reply.id);
    voice.onended?.();
  }
}

/** Loads the worklet into `context` (once per context) and makes a player feeding `destination`. */
export async function createKeylockPlayer(
  context: BaseAudioContext,
  destination: AudioNode,
): Promise<KeylockPlayer> {
  await addKeylockModule(context);
  const node = new AudioWorkletNode(context, KEYLOCK_PROCESSOR, {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [2],
  });
  node.connect(destination);
  return new KeylockPlayer(node);
}
