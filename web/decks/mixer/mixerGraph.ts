// The page's one audio graph: each deck's effect rack into its crossfader gain, both into
// a sum, a fixed master gain into a hard limiter, and a silent analyser tap for the visuals.
import { estimateOutputLatency } from '../../analysis/outputLatency';
import { createFxRack, type FxRack } from '../fx/fxRack';
import { glideParam } from '../fx/ramps';
import { createReverbImpulse } from '../fx/sounds';

export interface MixerGraph {
  /** Deck A's crossfader gain. */
  a: GainNode;
  /** Deck B's crossfader gain. */
  b: GainNode;
  rackA: FxRack;
  rackB: FxRack;
  visualAnalyser: AnalyserNode;
  /** Connects (true) or disconnects (false) the visual tap. */
  feedVisuals(on: boolean): void;
}

/** The graph with what the mixer itself needs beyond the record the console shares. */
export interface BuiltMixerGraph extends MixerGraph {
  sum: GainNode;
  master: GainNode;
  limiter: DynamicsCompressorNode;
  dispose(): void;
}

/** Headroom for two full decks before the limiter (−3 dB). */
const MASTER_GAIN = 0.71;
const TAP_FFT_SIZE = 1024;
const TAP_SMOOTHING = 0.3;
/** How often the tap's delay follows the output latency while feeding (ms). */
const TAP_REFRESH_MS = 500;

/** Equal-power crossfader gains for a position 0 (deck A) to 100 (deck B); 1 and 1 when off. */
export function crossfaderGains(mix: number, on: boolean): { a: number; b: number } {
  if (!on) return { a: 1, b: 1 };
  const angle = (mix / 100) * (Math.PI / 2);
  return { a: Math.cos(angle), b: Math.sin(angle) };
}

export function buildMixerGraph(
  context: BaseAudioContext,
  output: AudioNode = context.destination,
): BuiltMixerGraph {
  const a = context.createGain();
  const b = context.createGain();
  const impulse = createReverbImpulse(context);
  const sum = context.createGain();
  a.connect(sum);
  b.connect(sum);

  // The tap shows what is heard, not what is computed: it lags by the output latency. Its
  // zero gain keeps the analyser pulled by the graph without adding sound.
  const visualAnalyser = context.createAnalyser();
  visualAnalyser.fftSize = TAP_FFT_SIZE;
  visualAnalyser.smoothingTimeConstant = TAP_SMOOTHING;
  const tapDelay = context.createDelay(1);
  const silent = context.createGain();
  silent.gain.value = 0;
  tapDelay.connect(visualAnalyser).connect(silent).connect(output);

  const master = context.createGain();
  master.gain.value = MASTER_GAIN;
  const limiter = context.createDynamicsCompressor();
  limiter.threshold.value = -3;
  limiter.knee.value = 0;
  limiter.ratio.value = 20;
  limiter.attack.value = 0.001;
  limiter.release.value = 0.15;
  sum.connect(master).connect(limiter).connect(output);

  const rackA = createFxRack(context, a, impulse);
  const rackB = createFxRack(context, b, impulse);

  let feeding = false;
  let refresh: ReturnType<typeof setInterval> | undefined;
  const feedVisuals = (on: boolean) => {
    if (on === feeding) return;
    feeding = on;
    if (on) {
      tapDelay.delayTime.value = estimateOutputLatency(context);
      sum.connect(tapDelay);
      refresh = setInterval(() => {
        if (context.state !== 'running') return;
        glideParam(tapDelay.delayTime, estimateOutputLatency(context), context.currentTime, 0.1);
      }, TAP_REFRESH_MS);
    } else {
      clearInterval(refresh);
      sum.disconnect(tapDelay);
    }
  };

  return {
    a,
    b,
    rackA,
    rackB,
    visualAnalyser,
    feedVisuals,
    sum,
    master,
    limiter,
    dispose() {
      clearInterval(refresh);
      rackA.dispose();
      rackB.dispose();
      for (const node of [a, b, sum, tapDelay, visualAnalyser, silent, master, limiter]) {
        node.disconnect();
      }
    },
  };
}
