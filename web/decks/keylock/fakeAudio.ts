// Test doubles for the page's audio objects (jsdom and Node have none): a context that
// records its module requests, a worklet node that records what its port is sent, and
// buffers over plain channel arrays.

import { vi } from 'vitest';

type Listener = (event: MessageEvent) => void;

/** A message port: records posts, and delivers replies to `onmessage` and listeners. */
export class FakePort {
  onmessage: Listener | null = null;
  readonly sent: { message: unknown; transfer: Transferable[] }[] = [];
  private readonly listeners = new Set<Listener>();
  /** Called for each post after it is recorded (to hand it to a processor). */
  forward: ((message: unknown, transfer: Transferable[]) => void) | null = null;

  postMessage(message: unknown, transfer: Transferable[] = []): void {
    this.sent.push({ message, transfer });
    this.forward?.(message, transfer);
  }
  addEventListener(_: 'message', listener: Listener): void {
    this.listeners.add(listener);
  }
  removeEventListener(_: 'message', listener: Listener): void {
    this.listeners.delete(listener);
  }
  /** Delivers a message from the processor's side. */
  reply(data: unknown): void {
    const event = { data } as MessageEvent;
    this.onmessage?.(event);
    for (const listener of [...this.listeners]) listener(event);
  }
  messages(): unknown[] {
    return this.sent.map(({ message }) => message);
  }
}

export class FakeWorkletNode {
  static created: FakeWorkletNode[] = [];
  /** Called with each new node (to join its port to a processor). */
  static onCreate: ((node: FakeWorkletNode) => void) | null = null;
  readonly port = new FakePort();
  readonly parameters = new Map([['playbackRate', { value: 1 }]]);
  readonly connect = vi.fn();
  readonly disconnect = vi.fn();

  constructor(
    readonly context: unknown,
    readonly name: string,
    readonly options: AudioWorkletNodeOptions,
  ) {
    FakeWorkletNode.created.push(this);
    FakeWorkletNode.onCreate?.(this);
  }
}

/** Replaces the global AudioWorkletNode for the current test. */
export function stubWorkletNode(): typeof FakeWorkletNode {
  FakeWorkletNode.created = [];
  FakeWorkletNode.onCreate = null;
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  return FakeWorkletNode;
}

/** A context whose module request resolves, or rejects with `failure`. */
export function fakeContext(failure?: Error) {
  const addModule = vi.fn(() => (failure ? Promise.reject(failure) : Promise.resolve()));
  const destination = { name: 'destination' };
  return {
    context: { audioWorklet: { addModule }, destination } as unknown as BaseAudioContext,
    addModule,
    destination: destination as unknown as AudioNode,
  };
}

export function fakeBuffer(channels: Float32Array[], sampleRate = 48000): AudioBuffer {
  return {
    numberOfChannels: channels.length,
    length: channels[0]?.length ?? 0,
    sampleRate,
    getChannelData: (channel: number) => channels[channel],
  } as unknown as AudioBuffer;
}
