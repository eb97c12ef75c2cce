// The samples both sides of the benchmark analyse: a six-minute drum loop at 128 BPM for
// the rhythm request (mono, 44.1 kHz) and, for the key request, two minutes at 22,050 Hz of
// the same loop under an A-minor pad. Node and the browser page make them with this code.
import { drumLoop, tones } from '../../web/browser/signals.mjs';

export const TRACK_SECONDS = 360;
export const KEY_SECONDS = 120;
export const BPM = 128;

export function rhythmSamples() {
  return drumLoop(44100, TRACK_SECONDS, BPM, 0.5);
}

export function keySamples() {
  const loop = drumLoop(22050, KEY_SECONDS, BPM, 0.5);
  const pad = tones(22050, KEY_SECONDS, [110, 220, 261.63, 329.63], 0.05);
  return loop.map((x, i) => x + pad[i]);
}
