// Test signals for the analysis checks and benchmark, written into plain arrays so that
// Node and the browser page make the same samples.

/** Kick times (s) from `first` at `bpm` up to `seconds`. */
export function kickTimes(bpm, seconds, first = 0.5) {
  const times = [];
  for (let t = first; t < seconds; t += 60 / bpm) times.push(t);
  return times;
}

/**
 * A drum loop in 4/4 from the kick at `first`: a pitched-down sine kick on every beat (the
 * bar's first one louder, with an open hat), a closed hat between the beats and a snare on
 * two and four, as mono samples.
 */
export function drumLoop(sampleRate, seconds, bpm, first = 0.5) {
  const out = new Float32Array(Math.round(sampleRate * seconds));
  const beat = 60 / bpm;
  let seed = 1;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 1073741824 - 1;
  };
  const add = (start, length, voice) => {
    const from = Math.round(start * sampleRate);
    for (let i = 0; i < length * sampleRate && from + i < out.length; i++) {
      if (from + i >= 0) out[from + i] += voice(i / sampleRate);
    }
  };
  kickTimes(bpm, seconds, first).forEach((t, k) => {
    // Kick: 150 Hz falling to 50 Hz within 60 ms, decaying over 200 ms.
    const level = k % 4 === 0 ? 0.9 : 0.6;
    add(t, 0.3, (s) => {
      const phase = 2 * Math.PI * (50 * s + 100 * 0.015 * (1 - Math.exp(-s / 0.015)));
      return level * Math.sin(phase) * Math.exp(-s / 0.12);
    });
    if (k % 4 === 0) add(t, 0.4, (s) => 0.1 * noise() * Math.exp(-s / 0.1));
    add(t + beat / 2, 0.05, (s) => 0.12 * noise() * Math.exp(-s / 0.015));
    if (k % 2 === 1) add(t, 0.15, (s) => 0.2 * noise() * Math.exp(-s / 0.05));
  });
  return out;
}

/** Sine tones (Hz) summed at the given amplitude each, as mono samples. */
export function tones(sampleRate, seconds, frequencies, amplitude) {
  const out = new Float32Array(Math.round(sampleRate * seconds));
  for (let i = 0; i < out.length; i++) {
    let sum = 0;
    for (const f of frequencies) sum += Math.sin((2 * Math.PI * f * i) / sampleRate);
    out[i] = amplitude * sum;
  }
  return out;
}
