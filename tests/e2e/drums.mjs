// Generated crate tracks for the end-to-end tests and benchmarks: a drum loop at a known
// tempo (a louder kick on each bar's first beat, snare on two and four, hats on the eighths)
// over a quiet A-minor pad, so that both the beat grid and the key can be found. Stereo
// 16-bit WAV at 44.1 kHz.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

const RATE = 44100;
const PAD_HZ = [110, 220, 261.63, 329.63]; // A2, A3, C4, E4

/** A fixed pseudo-random sequence (xorshift32), so every run writes the same bytes. */
function noiseSource(seed = 7) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return ((state >>> 0) / 4294967296) * 2 - 1;
  };
}

function addKick(samples, from, level) {
  let phase = 0;
  for (let i = 0; i < 0.15 * RATE && from + i < samples.length; i++) {
    const t = i / RATE;
    phase += (2 * Math.PI * (50 + 60 * Math.exp(-t / 0.03))) / RATE;
    samples[from + i] += level * Math.sin(phase) * Math.exp(-t / 0.05);
  }
}

function addNoise(samples, from, seconds, decay, level, noise) {
  let last = 0;
  for (let i = 0; i < seconds * RATE && from + i < samples.length; i++) {
    const x = noise();
    // A first difference: hats without their low end.
    samples[from + i] += level * (x - last) * Math.exp(-i / RATE / decay);
    last = x;
  }
}

/** Mono samples of `seconds` of the loop at `bpm`. */
export function drumLoop({ seconds, bpm }) {
  const samples = new Float32Array(Math.round(seconds * RATE));
  const noise = noiseSource();
  for (let i = 0; i < samples.length; i++) {
    let pad = 0;
    for (const f of PAD_HZ) pad += Math.sin((2 * Math.PI * f * i) / RATE);
    samples[i] = 0.04 * pad + 0.005 * noise();
  }
  const beat = 60 / bpm;
  for (let k = 0; k * beat < seconds; k++) {
    const at = Math.round(k * beat * RATE);
    addKick(samples, at, k % 4 === 0 ? 0.9 : 0.65);
    if (k % 4 === 1 || k % 4 === 3) addNoise(samples, at, 0.12, 0.04, 0.2, noise);
    addNoise(samples, at, 0.05, 0.01, 0.1, noise);
    addNoise(samples, Math.round((k + 0.5) * beat * RATE), 0.05, 0.01, 0.1, noise);
  }
  return samples;
}

/** A RIFF WAV of the samples on both channels. */
export function stereoWav(samples) {
  const bytes = Buffer.alloc(44 + samples.length * 4);
  bytes.write("RIFF", 0);
  bytes.writeUInt32LE(36 + samples.length * 4, 4);
  bytes.write("WAVEfmt ", 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(1, 20); // PCM
  bytes.writeUInt16LE(2, 22); // channels
  bytes.writeUInt32LE(RATE, 24);
  bytes.writeUInt32LE(RATE * 4, 28);
  bytes.writeUInt16LE(4, 32);
  bytes.writeUInt16LE(16, 34);
  bytes.write("data", 36);
  bytes.writeUInt32LE(samples.length * 4, 40);
  for (let i = 0; i < samples.length; i++) {
    const value = Math.round(Math.max(-1, Math.min(1, samples[i])) * 32767);
    bytes.writeInt16LE(value, 44 + i * 4);
    bytes.writeInt16LE(value, 46 + i * 4);
  }
  return bytes;
}

export const crateFolder = (home, crate) =>
  path.join(home, "Music", "Corvalane Crates", crate);

/** Writes a drum track into crate `crate` of the library under `home`; returns its path. */
export function addDrumTrack(home, crate, track, options) {
  const folder = crateFolder(home, crate);
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, track);
  writeFileSync(file, stereoWav(drumLoop(options)));
  return file;
}

/**
 * Mono samples of classic house at `bpm`: a kick on every beat from 0 s, and on every
 * off-beat a low saw bass (10 dB under the kick) and a short hat (15 dB under).
 */
export function houseLoop({ seconds, bpm }) {
  const samples = new Float32Array(Math.round(seconds * RATE));
  const noise = noiseSource(11);
  const beat = 60 / bpm;
  const kickLevel = 0.8;
  const bassLevel = kickLevel * 10 ** (-10 / 20);
  const hatLevel = kickLevel * 10 ** (-15 / 20);
  const a = Math.exp((-2 * Math.PI * 300) / RATE); // the bass's two low-passes
  const bassLength = Math.round((beat / 2) * RATE);
  for (let k = 0; k * beat < seconds; k++) {
    const at = Math.round(k * beat * RATE);
    let phase = 0;
    for (let i = 0; i < 0.25 * RATE && at + i < samples.length; i++) {
      const t = i / RATE;
      phase += (2 * Math.PI * (50 + 100 * Math.exp(-t / 0.04))) / RATE;
      samples[at + i] += kickLevel * Math.sin(phase) * Math.exp(-t / 0.08);
    }
    const off = Math.round((k + 0.5) * beat * RATE);
    let y1 = 0;
    let y2 = 0;
    for (let i = 0; i < bassLength && off + i < samples.length; i++) {
      const t = i / RATE;
      y1 += (2 * ((t * 55) % 1) - 1 - y1) * (1 - a);
      y2 += (y1 - y2) * (1 - a);
      const envelope = Math.min(1, t / 0.003) * Math.min(1, (bassLength - i) / RATE / 0.005);
      samples[off + i] += bassLevel * 1.6 * y2 * envelope; // 1.6: the filtered saw peaks near 0.6
    }
    addNoise(samples, off, 0.05, 0.015, hatLevel / 2, noise);
  }
  return samples;
}

/** Writes a house track into crate `crate` of the library under `home`; returns its path. */
export function addHouseTrack(home, crate, track, options) {
  const folder = crateFolder(home, crate);
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, track);
  writeFileSync(file, stereoWav(houseLoop(options)));
  return file;
}
