// Loads the built keylock worklet (web/dist/keylock-processor.js, the file the page
// serves) in a stand-in of the audio worklet scope, so Node can drive it block by block.

import { existsSync } from 'node:fs';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const WORKLET_PATH = fileURLToPath(
  new URL('../../web/dist/keylock-processor.js', import.meta.url),
);

/** Returns the registered processor class, created at `rate` Hz. */
export async function loadWorklet(rate) {
  if (!existsSync(WORKLET_PATH)) {
    throw new Error(`${WORKLET_PATH} is missing: run "npm run build" in web/ first`);
  }
  const registered = new Map();
  globalThis.sampleRate = rate;
  globalThis.currentFrame = 0;
  globalThis.AudioWorkletProcessor = class {
    port = { onmessage: null, replies: [], postMessage: (reply) => this.port.replies.push(reply) };
  };
  globalThis.registerProcessor = (name, processor) => registered.set(name, processor);
  await import(pathToFileURL(WORKLET_PATH).href);
  const processor = registered.get('keylock');
  if (!processor) throw new Error('the worklet registered no "keylock" processor');
  return processor;
}

/** Sends a message to a processor instance as its node's port would. */
export function send(instance, message) {
  instance.port.onmessage({ data: message });
}
