// Keylock worklet benchmark: time per 128-frame render block on a five-minute synthetic
// track, and tone purity of the stretched output, at the rates a deck plays.
// Usage (after `npm run build` in web/): node bench/keylock/run.mjs
// Exits with 1 when a goal is missed.

import { performance } from 'node:perf_hooks';
import { energyOutsideTone } from './spectrum.mjs';
import { loadWorklet, send } from './worklet.mjs';

const SAMPLE_RATE = 48000;
const BLOCK = 128;
/** Real-time budget of one block at 48 kHz: 128 / 48,000 s = 2.67 ms. */
const BUDGET_MS = (BLOCK / SAMPLE_RATE) * 1000;
const RATES = [0.97, 1.03, 1.25];
const TONES = [55, 440, 3000];
const GOALS = { meanShare: 0.01, p99Share: 0.05, purityDb: -28 };
/** Rates within ±3 % are held to the purity goal (a deck's tempo fader range). */
const PURITY_RATES = (rate) => Math.abs(rate - 1) <= 0.03 + 1e-9;

/** Five minutes of stereo "music": bass, mid and high tones, a kick and filtered noise. */
function syntheticTrack(seconds) {
  const frames = seconds * SAMPLE_RATE;
  const left = new Float32Array(frames);
  const right = new Float32Array(frames);
  let seed = 12345;
  let smooth = 0;
  for (let i = 0; i < frames; i++) {
    const t = i / SAMPLE_RATE;
    seed = (seed * 1664525 + 1013904223) >>> 0;
    smooth += 0.05 * ((seed / 2 ** 32) * 2 - 1 - smooth);
    const beat = t % 0.5; // 120 BPM
    const kick =
      Math.exp(-beat * 30) * Math.sin(2 * Math.PI * (50 + 100 * Math.exp(-beat * 40)) * beat);
    const tones = TONES.reduce((sum, f) => sum + 0.12 * Math.sin(2 * Math.PI * f * t), 0);
    left[i] = 0.4 * kick + tones + 0.3 * smooth;
    right[i] = 0.4 * kick + tones - 0.3 * smooth;
  }
  return [left, right];
}

/** Plays `channels` at `rate` to the end; returns per-block times (ms) and the left output. */
function play(Processor, channels, rate, { keep = false, maxFrames = Infinity } = {}) {
  const worklet = new Processor();
  send(worklet, { type: 'buffer', channels });
  send(worklet, { type: 'start', id: 1, when: 0, offset: 0, loop: null });
  const parameters = { playbackRate: new Float32Array([rate]) };
  const output = [new Float32Array(BLOCK), new Float32Array(BLOCK)];
  const blocks = Math.min(Math.ceil(channels[0].length / rate), maxFrames) / BLOCK;
  const times = new Float64Array(Math.ceil(blocks));
  const kept = keep ? new Float32Array(times.length * BLOCK) : null;
  for (let b = 0; b < times.length; b++) {
    globalThis.currentFrame = b * BLOCK;
    const begin = performance.now(); // a double: timing allocates nothing
    worklet.process([], [output], parameters);
    times[b] = performance.now() - begin;
    kept?.set(output[0], b * BLOCK);
  }
  return { times, output: kept, replies: worklet.port.replies };
}

function timing(times) {
  const sorted = Float64Array.from(times).sort();
  const mean = times.reduce((sum, t) => sum + t, 0) / times.length;
  const over = times.reduce((count, t) => count + (t > BUDGET_MS ? 1 : 0), 0);
  return { mean, p99: sorted[Math.floor(0.99 * (sorted.length - 1))], max: sorted.at(-1), over };
}

/** Purity (dB) of a pure tone stretched at `rate`, over 2^19 frames (10.9 s) after 1 s. */
function purity(Processor, tone, rate) {
  const frames = 2 ** 19;
  const source = new Float32Array(Math.ceil((frames + 2 * SAMPLE_RATE) * rate));
  for (let i = 0; i < source.length; i++)
    source[i] = 0.5 * Math.sin((2 * Math.PI * tone * i) / SAMPLE_RATE);
  const { output } = play(Processor, [source], Math.fround(rate), {
    keep: true,
    maxFrames: frames + SAMPLE_RATE,
  });
  return energyOutsideTone(output.subarray(SAMPLE_RATE, SAMPLE_RATE + frames), tone, SAMPLE_RATE);
}

const percent = (ms) => `${((100 * ms) / BUDGET_MS).toFixed(2)} %`;
const Processor = await loadWorklet(SAMPLE_RATE);
const track = syntheticTrack(300);
play(Processor, track, 1.03, { maxFrames: 20 * SAMPLE_RATE }); // warm-up, not counted

let failed = false;
console.log(`keylock worklet, ${SAMPLE_RATE} Hz, block budget ${BUDGET_MS.toFixed(3)} ms`);
console.log(
  'rate   blocks   mean µs (budget)   p99 µs (budget)    max µs  over    55 Hz     440 Hz    3000 Hz',
);
for (const rate of RATES) {
  const { times, replies } = play(Processor, track, Math.fround(rate));
  if (!replies.some((reply) => reply.type === 'ended'))
    throw new Error(`rate ${rate}: never ended`);
  const { mean, p99, max, over } = timing(times);
  const purities = TONES.map((tone) => purity(Processor, tone, rate));
  const missed =
    mean > GOALS.meanShare * BUDGET_MS ||
    p99 > GOALS.p99Share * BUDGET_MS ||
    (PURITY_RATES(rate) && purities.some((db) => db > GOALS.purityDb));
  failed ||= missed;
  console.log(
    [
      rate.toFixed(2).padEnd(6),
      String(times.length).padStart(6),
      `${(mean * 1000).toFixed(1).padStart(8)} (${percent(mean)})`,
      `${(p99 * 1000).toFixed(1).padStart(8)} (${percent(p99)})`,
      (max * 1000).toFixed(0).padStart(7),
      String(over).padStart(4),
      ...purities.map((db) => `${db.toFixed(1).padStart(6)} dB`),
      missed ? '  MISSED' : '',
    ].join('  '),
  );
}
console.log(
  `goals: mean < ${GOALS.meanShare * 100} % and p99 < ${GOALS.p99Share * 100} % of the budget; ` +
    `energy outside ±6 Hz ≤ ${GOALS.purityDb} dB at ±3 %`,
);
process.exitCode = failed ? 1 : 0;
