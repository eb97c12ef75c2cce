// "FAST": a tempo, a first downbeat, the overview and the low-band transients from the decoded
// buffer within a moment, in plain arithmetic on the main thread, yielding as it goes; the
// overview in a worker beside it. A deck shows it until a full grid arrives; its tempo is
// the reference for the worker's.
import { channelOverview } from './channelOverview';
import { type PcmSource } from './toMono44k';
import { pickTempo, tempoCandidates } from './quickTempo';
import type { TrackAnalysis } from './trackAnalysis';
import { yieldToPage } from './yieldToPage';

/** Samples per frame (hop = window). */
const HOP = 512;
/** Frames between yields of the envelope pass. */
const SLICE = 512;
/** Corner of the low band that carries the kick (Hz). */
const LOW_CORNER = 180;

interface Envelopes {
  full: Float64Array;
  low: Float64Array;
  peak: number;
}

async function envelopes(buffer: PcmSource): Promise<Envelopes> {
  const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) =>
    buffer.getChannelData(c),
  );
  const length = channels[0]?.length ?? 0;
  const frames = Math.ceil(length / HOP);
  const full = new Float64Array(frames);
  const low = new Float64Array(frames);
  const a = 1 - Math.exp((-2 * Math.PI * LOW_CORNER) / buffer.sampleRate);
  const scale = 1 / Math.max(1, channels.length);
  let state = 0;
  let peak = 0;
  for (let f = 0; f < frames; f++) {
    if (f > 0 && f % SLICE === 0) await yieldToPage();
    let mixSquares = 0;
    let lowSquares = 0;
    for (let i = f * HOP, end = Math.min(length, i + HOP); i < end; i++) {
      let sum = 0;
      for (let c = 0; c < channels.length; c++) {
        const channel = channels[c];
        if (i < channel.length) sum += channel[i];
      }
      const mix = sum * scale;
      state += a * (mix - state);
      mixSquares += mix * mix;
      lowSquares += state * state;
      peak = Math.max(peak, Math.abs(mix));
    }
    full[f] = Math.log1p((500 * mixSquares) / HOP);
    low[f] = Math.log1p((900 * lowSquares) / HOP);
  }
  return { full, low, peak };
}

/** Rise of an envelope at frame i; 0 at the first frame and after a silent one. */
function rise(envelope: Float64Array, i: number): number {
  const previous = i > 0 && envelope[i - 1] !== 0 ? envelope[i - 1] : envelope[i];
  return Math.max(0, envelope[i] - previous);
}

/** Onsets: the flux above 1.18 × its mean over the previous `span` frames. */
function onsetStrength(full: Float64Array, low: Float64Array, span: number): Float64Array {
  const frames = full.length;
  const flux = new Float64Array(frames);
  for (let i = 0; i < frames; i++) flux[i] = 0.38 * rise(full, i) + 0.62 * rise(low, i);
  const onset = new Float64Array(frames);
  let sum = 0;
  for (let i = 0; i < frames; i++) {
    const from = Math.max(0, i - span);
    const mean = i === 0 ? 0 : sum / (i - from);
    onset[i] = Math.max(0, flux[i] - 1.18 * mean);
    sum += flux[i];
    if (i - span >= 0) sum -= flux[i - span];
  }
  return onset;
}

/** Low-band transients: local maxima of the low rise well above its recent mean. */
function lowTransients(low: Float64Array, span: number, framesPerSecond: number): number[] {
  const frames = low.length;
  const rises = Float64Array.from(low, (_, i) => rise(low, i));
  const times: number[] = [];
  // Sum of the rises over the `span` frames before frame i.
  let sum = 0;
  for (let i = 0; i < frames; i++) {
    if (i >= 3 && i <= frames - 4) {
      const value = rises[i];
      const mean = sum / Math.max(1, Math.min(span, i));
      let isPeak = value > 0.008 && value > 1.45 * mean;
      for (let o = -3; o <= 3 && isPeak; o++) if (rises[i + o] > value) isPeak = false;
      if (isPeak) times.push(i / framesPerSecond);
    }
    sum += rises[i];
    if (i >= span) sum -= rises[i - span];
  }
  return times;
}

/** First downbeat (s): the strongest beat phase, then the strongest of its four bar positions. */
function firstDownbeat(
  onset: Float64Array,
  full: Float64Array,
  bpm: number,
  framesPerSecond: number,
): number {
  const frames = onset.length;
  const beat = Math.max(1, Math.round((60 * framesPerSecond) / bpm));
  const at = (i: number) => (i < frames ? onset[i] : 0);
  let phase = 0;
  let phaseSum = -Infinity;
  for (let k = 0; k < beat; k++) {
    let sum = 0;
    for (let i = k; i < frames; i += beat) sum += onset[i];
    if (sum > phaseSum) [phase, phaseSum] = [k, sum];
  }
  const last = frames - 1;
  let bar = 0;
  let barSum = -Infinity;
  for (let q = 0; q < 4; q++) {
    let sum = 0;
    for (let e = phase + q * beat; e < frames; e += 4 * beat) {
      const after = (at(e + beat) + at(e + 2 * beat) + at(e + 3 * beat)) / 3;
      const step = Math.abs(full[Math.min(last, e + beat)] - full[Math.max(0, e - beat)]);
      sum += 0.62 * onset[e] + 0.45 * Math.max(0, onset[e] - after) + 0.06 * step;
    }
    if (sum > barSum) [bar, barSum] = [q, sum];
  }
  return (phase + bar * beat) / framesPerSecond;
}

/** The quick analysis; with bpmOnly, only tempo, confidence and downbeat. */
export async function analyzeFast(buffer: PcmSource, bpmOnly = false): Promise<TrackAnalysis> {
  const framesPerSecond = buffer.sampleRate / HOP;
  // The overview is built in a worker meanwhile.
  const overviewing =
    bpmOnly || buffer.numberOfChannels === 0
      ? null
      : channelOverview(buffer.getChannelData(0), buffer.duration, buffer.sampleRate);
  const { full, low, peak } = await envelopes(buffer);
  const span = Math.max(8, Math.round(framesPerSecond * 0.75));
  const onset = onsetStrength(full, low, span);
  const transients = bpmOnly ? [] : lowTransients(low, span, framesPerSecond);
  const { bpm, confidence } = pickTempo(await tempoCandidates(onset, framesPerSecond));
  const downbeat = firstDownbeat(onset, full, bpm, framesPerSecond);
  const record: TrackAnalysis = {
    bpm,
    duration: buffer.duration,
    peak,
    energy: '—',
    waveform: [],
    bands: { low: [], mid: [], high: [] },
    transients,
    confidence,
    downbeat,
    engine: 'FAST',
  };
  if (!overviewing) return record;
  const { overview, energy } = await overviewing;
  return {
    ...record,
    energy,
    waveform: overview.waveform,
    bands: { low: overview.low, mid: overview.mid, high: overview.high },
  };
}
