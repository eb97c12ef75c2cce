// One request per audio context to add the keylock worklet module, remembered in a weak
// map so it goes with the context. A failed request stays remembered: later players for
// the same context fail the same way instead of retrying.

/** Where the page serves the worklet: the web root, as built by vite.config.ts. */
export const KEYLOCK_MODULE_PATH = '/keylock-processor.js';

const requests = new WeakMap<BaseAudioContext, Promise<void>>();

export function addKeylockModule(context: BaseAudioContext): Promise<void> {
  let request = requests.get(context);
  if (!request) {
    request = context.audioWorklet.addModule(KEYLOCK_MODULE_PATH);
    requests.set(context, request);
  }
  return request;
}
