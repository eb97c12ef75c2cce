// A crate track decoded by the page itself, for the background key scan and the batch
// analysis: the bytes from the crate, a copy of them handed to the audio decoder (which
// takes its input over).
import { readTrack } from '../bridge/NativeBridge';

export async function readDecoded(
  context: BaseAudioContext,
  crateName: string,
  track: string,
): Promise<AudioBuffer> {
  const bytes = await readTrack(crateName, track);
  return context.decodeAudioData(bytes.slice().buffer);
}
