// Runs inside the console's web view (bundled by bench.mjs): renders both decks through
// the keylock worklet, each deck's chain and effect rack, the crossfader, the master gain
// and the limiter in an OfflineAudioContext, and times each render.
import { applyFx } from '../../web/decks/fx/applyFx';
import { measureLoopLatency } from '../../web/decks/fx/loopLatency';
import type { FxKind } from '../../web/decks/fxSlots';
import { createDeckChain } from '../../web/decks/deckChain';
import { createKeylockPlayer } from '../../web/decks/keylock/KeylockPlayer';
import { buildMixerGraph, crossfaderGains } from '../../web/decks/mixer/mixerGraph';

const SAMPLE_RATE = 48000;
const TRACK_TEMPO = 120;
/** Deck A a little slower than the track, deck B a little faster: the keylock works on both. */
const DECK_RATES = [0.97, 1.03];

export interface RenderTiming {
  label: string;
  renderMs: number;
  audioSeconds: number;
  peak: number;
  /** RMS of the last second: both decks still play at the end. */
  endRms: number;
}

/** Stereo "music" at 120 BPM: kick, bass, mid and high tones, filtered noise. */
function syntheticTrack(context: BaseAudioContext, seconds: number, seed: number): AudioBuffer {
  const buffer = context.createBuffer(2, Math.ceil(seconds * SAMPLE_RATE), SAMPLE_RATE);
  const left = buffer.getChannelData(0);
  const right = buffer.getChannelData(1);
  let noise = seed;
  let smooth = 0;
  for (let i = 0; i < left.length; i++) {
    const t = i / SAMPLE_RATE;
    noise = (noise * 1664525 + 1013904223) >>> 0;
    smooth += 0.05 * ((noise / 2 ** 32) * 2 - 1 - smooth);
    const beat = t % (60 / TRACK_TEMPO);
    const kick =
      Math.exp(-beat * 30) * Math.sin(2 * Math.PI * (50 + 100 * Math.exp(-beat * 40)) * beat);
    const tones = [55, 440, 3000].reduce((sum, f) => sum + 0.1 * Math.sin(2 * Math.PI * f * t), 0);
    left[i] = 0.4 * kick + tones + 0.25 * smooth;
    right[i] = 0.4 * kick + tones - 0.25 * smooth;
  }
  return buffer;
}

function nextLoaded(port: MessagePort): Promise<void> {
  return new Promise((resolve) => {
    port.addEventListener('message', function onReply(event: MessageEvent) {
      if (event.data?.type !== 'loaded') return;
      port.removeEventListener('message', onReply);
      resolve();
    });
  });
}

/** One render of `seconds` of both decks with `kinds` on both racks. */
async function renderMix(
  seconds: number,
  kinds: FxKind[],
  tracks: AudioBuffer[],
  loopLatency: number,
): Promise<Omit<RenderTiming, 'label'>> {
  const context = new OfflineAudioContext(2, seconds * SAMPLE_RATE, SAMPLE_RATE);
  const graph = buildMixerGraph(context);
  const gains = crossfaderGains(50, true);
  graph.a.gain.value = gains.a;
  graph.b.gain.value = gains.b;
  const racks = [graph.rackA, graph.rackB];
  for (const [deck, rack] of racks.entries()) {
    rack.loopLatency = loopLatency;
    // The deck's own chain at rest: equaliser flat, no auto-gain, full volume.
    const chain = createDeckChain(context, rack.input, {
      eq: { low: 0, mid: 0, high: 0 },
      trimDb: 0,
      volume: 100,
    });
    const player = await createKeylockPlayer(context, chain.low);
    const loaded = nextLoaded(player.node.port);
    player.playbackRate.value = DECK_RATES[deck];
    player.setBuffer(tracks[deck]); // sends copies: the track serves every render
    player.voice().start(0, 0);
    await loaded;
    applyFx(context, rack, kinds, TRACK_TEMPO * DECK_RATES[deck]);
  }
  // Hold the render at frame 0 until the worklet has taken its messages (see playFromStart).
  void context.suspend(0).then(() => context.resume());
  const begin = performance.now();
  const rendered = await context.startRendering();
  const renderMs = performance.now() - begin;
  let peak = 0;
  for (let c = 0; c < 2; c++) {
    for (const value of rendered.getChannelData(c)) peak = Math.max(peak, Math.abs(value));
  }
  const end = rendered.getChannelData(0).subarray(-SAMPLE_RATE);
  const endRms = Math.sqrt(end.reduce((sum, value) => sum + value * value, 0) / end.length);
  graph.dispose();
  return { renderMs, audioSeconds: seconds, peak, endRms };
}

/** Dry, then each effect alone on both decks; `runs` renders each, all returned. */
export async function runMixRender(
  seconds: number,
  runs: number,
  effects: FxKind[],
): Promise<{ loopLatencyFrames: number; timings: RenderTiming[] }> {
  const scratch = new OfflineAudioContext(2, 1, SAMPLE_RATE);
  const tracks = [1, 2].map((seed) => syntheticTrack(scratch, seconds * 1.05 + 1, seed));
  const loopLatency = await measureLoopLatency(SAMPLE_RATE);
  // An untimed first render: loading the worklet and warming the engine are not the mix.
  await renderMix(Math.min(seconds, 5), [], tracks, loopLatency);
  const timings: RenderTiming[] = [];
  for (const label of ['dry', ...effects]) {
    const kinds = label === 'dry' ? [] : [label as FxKind];
    for (let run = 0; run < runs; run++) {
      timings.push({ label, ...(await renderMix(seconds, kinds, tracks, loopLatency)) });
    }
  }
  return { loopLatencyFrames: loopLatency * SAMPLE_RATE, timings };
}
