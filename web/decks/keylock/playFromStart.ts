// Plays a buffer through a fresh keylock player from its first frame at rate 1: the
// set-up of a render check, where the output must equal the buffer sample for sample.

import { createKeylockPlayer, type KeylockPlayer } from './KeylockPlayer';
import type { KeylockVoice } from './KeylockVoice';

export interface KeylockPlayback {
  player: KeylockPlayer;
  voice: KeylockVoice;
}

/** Resolves at the processor's next "loaded" reply. */
function nextLoaded(port: MessagePort): Promise<void> {
  return new Promise((resolve) => {
    const onReply = (event: MessageEvent<{ type?: string }>) => {
      if (event.data?.type !== 'loaded') return;
      port.removeEventListener('message', onReply);
      resolve();
    };
    port.addEventListener('message', onReply);
  });
}

/**
 * Connects a new player to the context's destination, sends `buffer` and starts voice 1
 * at context time 0 from offset 0. Resolves once the processor holds the track. With an
 * OfflineAudioContext, `startRendering` afterwards renders the buffer from frame 0.
 */
export async function playFromStart(
  context: BaseAudioContext,
  buffer: AudioBuffer,
): Promise<KeylockPlayback> {
  const player = await createKeylockPlayer(context, context.destination);
  const loaded = nextLoaded(player.node.port);
  player.playbackRate.value = 1;
  player.setBuffer(buffer);
  const voice = player.voice();
  voice.start(0, 0);
  await loaded;
  // Nothing answers the start, and an offline render can overtake it: Chromium handed it
  // to the processor only after a whole short render. Holding the render at frame 0 until
  // the page hears of it gives the worklet's thread time to take its pending messages.
  if ('startRendering' in context) {
    const offline = context as OfflineAudioContext;
    void offline.suspend(0).then(() => offline.resume());
  }
  return { player, voice };
}
