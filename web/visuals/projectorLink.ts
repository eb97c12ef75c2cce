// How frames travel from the console to the projector: inside the shell as an event sent
// to the projector window alone, in a plain browser over a broadcast channel.
import { emitTo, listen, type Unlisten } from '../bridge/shell';
import type { VisualFrame } from './visualFrame';

export const PROJECTOR_LABEL = 'projector';
export const VISUAL_FRAME_EVENT = 'corvalane-visual-frame';

/** True inside the application shell, which sets the window's label before the page loads. */
export const inShell = () =>
  typeof window !== 'undefined' && typeof window.__corvalaneWindowLabel === 'string';

/** `inShell` as the page loaded (the label never changes after that). */
export const IN_SHELL = inShell();

let channel: BroadcastChannel | null | undefined;

/** The browser-only frame channel, opened on first use; null where there is none. */
function frameChannel(): BroadcastChannel | null {
  if (channel === undefined) {
    channel =
      typeof BroadcastChannel === 'function' ? new BroadcastChannel(VISUAL_FRAME_EVENT) : null;
  }
  return channel;
}

/** Sends one frame to the projector; failures (no window, no channel) are ignored. */
export function sendVisualFrame(frame: VisualFrame): void {
  if (inShell()) {
    emitTo(PROJECTOR_LABEL, VISUAL_FRAME_EVENT, frame).catch(() => undefined);
    return;
  }
  try {
    frameChannel()?.postMessage(frame);
  } catch {
    // a closed channel: the frame is dropped
  }
}

/** Calls `onFrame` with every frame received until the returned function is called. */
export function subscribeVisualFrames(onFrame: (frame: VisualFrame) => void): () => void {
  if (inShell()) {
    let unlisten: Unlisten | null = null;
    let cancelled = false;
    void listen<VisualFrame>(VISUAL_FRAME_EVENT, ({ payload }) => onFrame(payload)).then(
      (remove) => {
        // An unsubscribe that came first removes the listener as soon as it exists.
        if (cancelled) void remove();
        else unlisten = remove;
      },
    );
    return () => {
      cancelled = true;
      if (unlisten) void unlisten();
    };
  }
  const source = frameChannel();
  if (!source) return () => undefined;
  const onMessage = (event: MessageEvent<VisualFrame>) => onFrame(event.data);
  source.addEventListener('message', onMessage);
  return () => source.removeEventListener('message', onMessage);
}
