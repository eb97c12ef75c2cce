// Integrated loudness after ITU-R BS.1770 (K-weighting by an offline render at 22,050 Hz,
// 400 ms blocks, absolute and relative gates) and the deck trim towards a common target.
import { readItem, writeItem } from '../storage/pageStorage';
import { trackLufsStorageKey } from './trackStore';
import { yieldToPage } from './yieldToPage';

/** Loudness every deck is trimmed towards (LUFS). */
export const TARGET_LUFS = -14;
/** Trim limits (dB): loud tracks may come down further than quiet ones go up. */
const MIN_TRIM_DB = -12;
const MAX_TRIM_DB = 6;

/** Half the usual rate halves the render's work; the weighting stays well inside it. */
const RENDER_RATE = 22050;
const BLOCK_FRAMES = Math.round(RENDER_RATE * 0.4);
/** Blocks between yields (40 s of audio). */
const YIELD_BLOCKS = 100;
/** Absolute gate and the result when nothing passes it (LUFS). */
const SILENCE_LUFS = -70;
/** Relative gate below the mean of the blocks above the absolute gate (LU). */
const RELATIVE_GATE = 10;

/** The stored loudness, or null when absent, not a number, or not negative. */
export function storedLufs(name: string): number | null {
  const text = readItem(trackLufsStorageKey(name));
  if (text === null || text.trim() === '') return null;
  const value = Number(text);
  return Number.isFinite(value) && value < 0 ? value : null;
}

export const autoGainDb = (lufs: number) =>
  Math.min(MAX_TRIM_DB, Math.max(MIN_TRIM_DB, TARGET_LUFS - lufs));

const blockLoudness = (z: number) => -0.691 + 10 * Math.log10(z);

/** The buffer through the weighting filters: a high shelf, then the low cut. */
async function weighted(buffer: AudioBuffer): Promise<AudioBuffer> {
  const context = new OfflineAudioContext(2, Math.ceil(buffer.duration * RENDER_RATE), RENDER_RATE);
  const source = context.createBufferSource();
  source.buffer = buffer;
  const shelf = context.createBiquadFilter();
  shelf.type = 'highshelf';
  shelf.frequency.value = 1500;
  shelf.gain.value = 4;
  const lowCut = context.createBiquadFilter();
  lowCut.type = 'highpass';
  lowCut.frequency.value = 38;
  // Web Audio reads a high-pass Q in dB: −6.02 dB is a linear Q of 0.5.
  lowCut.Q.value = -6.02;
  source.connect(shelf).connect(lowCut).connect(context.destination);
  source.start();
  return context.startRendering();
}

/** Integrated loudness (LUFS); −70 when nothing passes the gate. */
export async function measureLoudness(buffer: AudioBuffer): Promise<number> {
  const rendered = await weighted(buffer);
  const left = rendered.getChannelData(0);
  const right = rendered.getChannelData(1);
  const blockCount = Math.floor(rendered.length / BLOCK_FRAMES);
  const powers: number[] = [];
  for (let b = 0; b < blockCount; b++) {
    if (b > 0 && b % YIELD_BLOCKS === 0) await yieldToPage();
    let sum = 0;
    for (let i = b * BLOCK_FRAMES, end = i + BLOCK_FRAMES; i < end; i++) {
      sum += left[i] * left[i] + right[i] * right[i];
    }
    powers.push(sum / BLOCK_FRAMES);
  }
  const loud = powers.filter((z) => z > 0 && blockLoudness(z) > SILENCE_LUFS);
  if (loud.length === 0) return SILENCE_LUFS;
  const mean = (values: number[]) => values.reduce((a, b) => a + b, 0) / values.length;
  const threshold = blockLoudness(mean(loud)) - RELATIVE_GATE;
  return blockLoudness(mean(loud.filter((z) => blockLoudness(z) > threshold)));
}

/** The stored loudness, else a fresh measurement (stored with one decimal); null on failure. */
export async function trackLoudness(name: string, buffer: AudioBuffer): Promise<number | null> {
  try {
    const stored = storedLufs(name);
    if (stored !== null) return stored;
    const lufs = await measureLoudness(buffer);
    if (!Number.isFinite(lufs)) return null;
    writeItem(trackLufsStorageKey(name), lufs.toFixed(1));
    return lufs;
  } catch {
    return null;
  }
}
