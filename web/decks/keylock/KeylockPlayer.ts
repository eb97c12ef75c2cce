// Page side of the keylock worklet: one node per deck and audio context, handing out
// voices. Starting a voice takes the node over; the processor tells when a voice ended.

import { addKeylockModule } from './workletModule';
import { KeylockVoice } from './KeylockVoice';
import type { KeylockMessage, KeylockReply } from './protocol';
import { offerSpareSamples } from '../../bridge/spareSamples';
import { isWhole, type TrackShape } from '../../bridge/decodeTrack';

/** The processor's registered name (NAME in worklet.ts). */
export const KEYLOCK_PROCESSOR = 'keylock';

/** The start doorbell's parameters (RING_PARAMS in worklet.ts); frames split into 2^16 parts. */
const RING_SPLIT = 2 ** 16;

export class KeylockPlayer {
  /** The track last sent to the processor (the deck's buffer or its shape), or null. */
  loaded: TrackShape | null = null;
  /** Voices started and not yet stopped or ended, by id. */
  readonly voices = new Map<number, KeylockVoice>();
  private nextId = 1;
  /** Buffers sent: a ring names the track it is for. */
  private tracksSent = 0;

  constructor(readonly node: AudioWorkletNode) {
    node.port.onmessage = (event: MessageEvent<KeylockReply>) => this.receive(event.data);
  }

  get playbackRate(): AudioParam {
    return this.node.parameters.get('playbackRate')!;
  }

  /**
   * Sends the first two channels of `track`: `own`, planar copies of them made for the
   * player, are taken whole; without them the buffer's are copied (the deck's buffer stays
   * intact), so a bare shape needs them. Stops every voice.
   */
  setBuffer(track: TrackShape, own?: Float32Array[]): void {
    const count = Math.min(2, track.numberOfChannels);
    let channels = own?.slice(0, count);
    if (!channels) {
      if (!isWhole(track)) throw new Error('A track without its samples');
      channels = Array.from({ length: count }, (_, c) => track.getChannelData(c).slice());
    }
    this.send(channels);
    this.loaded = track;
  }

  /** The deck let go of its track: so does the processor, handing its arrays back. */
  unload(): void {
    if (this.loaded === null) return;
    this.send([]);
    this.loaded = null;
  }

  private send(channels: Float32Array[]): void {
    this.post(
      { type: 'buffer', channels },
      channels.map((data) => data.buffer),
    );
    this.tracksSent += 1;
    this.voices.clear();
  }

  /**
   * Rings voice `id`'s start (at context time `when`, from track second `offset`) through
   * the node's parameters: they reach the audio thread at once, while a message waits for
   * the page's thread to be free. The voice id goes last, so the thread never sees a new id
   * with old numbers. Without the parameters (an older worklet) only the message goes.
   */
  ring(id: number, when: number, offset: number): void {
    const parameters = this.node.parameters;
    const voice = parameters.get('voice');
    if (!voice) return;
    const rate = this.node.context.sampleRate;
    const frames = Math.max(0, Math.round(offset * rate));
    const at = Math.max(0, Math.round(when * rate));
    const set = (name: string, value: number) => {
      const param = parameters.get(name);
      if (param) param.value = value;
    };
    set('offsetHigh', Math.floor(frames / RING_SPLIT));
    set('offsetLow', frames % RING_SPLIT);
    set('atHigh', Math.floor(at / RING_SPLIT));
    set('atLow', at % RING_SPLIT);
    set('track', this.tracksSent);
    voice.value = id;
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
    if (reply?.type === 'released') offerSpareSamples(reply.channels);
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
