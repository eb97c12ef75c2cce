// The rack's generated sounds: one reverb impulse shared by both decks, and white noise
// for the riser. Not seeded: any uniform source serves.

/** Silence before the reverb's first reflection (s). */
const PRE_DELAY = 0.012;

/** A stereo decaying-noise impulse, `seconds` long, channels independent. */
export function createReverbImpulse(context: BaseAudioContext, seconds = 2.2): AudioBuffer {
  const rate = context.sampleRate;
  const length = Math.floor(rate * seconds);
  const preDelay = Math.floor(rate * PRE_DELAY);
  const impulse = context.createBuffer(2, length, rate);
  for (let channel = 0; channel < 2; channel += 1) {
    const data = impulse.getChannelData(channel);
    for (let frame = preDelay; frame < length; frame += 1) {
      const t = (frame - preDelay) / (length - preDelay);
      data[frame] = (Math.random() * 2 - 1) * (1 - t) ** 3 * (0.6 + 0.4 * Math.exp(-6 * t));
    }
  }
  return impulse;
}

/** Two seconds of stereo white noise in [−1, 1). */
export function createNoiseBuffer(context: BaseAudioContext): AudioBuffer {
  const rate = context.sampleRate;
  const noise = context.createBuffer(2, 2 * rate, rate);
  for (let channel = 0; channel < 2; channel += 1) {
    const data = noise.getChannelData(channel);
    for (let frame = 0; frame < data.length; frame += 1) data[frame] = Math.random() * 2 - 1;
  }
  return noise;
}
