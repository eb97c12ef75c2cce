// Tone purity of a rendered signal: the share of its energy that lies more than ±6 Hz
// away from the tone it should carry, in dB.

/** In-place iterative radix-2 FFT of (re, im); the length must be a power of two. */
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k++) {
        const wr = Math.cos(step * k);
        const wi = Math.sin(step * k);
        const a = start + k;
        const b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi;
        const ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
      }
    }
  }
}

/** Half-width (Hz) of the band around the tone that counts as the tone. */
export const BAND = 6;

/**
 * Energy outside `tone` ± BAND Hz relative to all energy, in dB, over `signal` (its
 * length a power of two). A 4-term Blackman-Harris window (side lobes −92 dB, main lobe
 * ±4 bins, well inside the band) keeps the window's own leakage out of the figure.
 */
export function energyOutsideTone(signal, tone, sampleRate) {
  const n = signal.length;
  const re = new Float64Array(n);
  const im = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const x = (2 * Math.PI * i) / n;
    const w =
      0.35875 - 0.48829 * Math.cos(x) + 0.14128 * Math.cos(2 * x) - 0.01168 * Math.cos(3 * x);
    re[i] = signal[i] * w;
  }
  fft(re, im);
  let inside = 0;
  let outside = 0;
  for (let k = 0; k <= n / 2; k++) {
    const power = re[k] * re[k] + im[k] * im[k];
    if (Math.abs((k * sampleRate) / n - tone) <= BAND) inside += power;
    else outside += power;
  }
  return 10 * Math.log10(outside / (inside + outside));
}
