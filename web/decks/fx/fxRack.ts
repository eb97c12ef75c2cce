// One deck's effect rack, between its signal chain and its crossfader gain: a series path
// (filter, lowpass, phaser, flanger, gate) into the dry output, and send branches (echo,
// spiral, reverb, roll) and a noise riser beside it. Idle branches of the filter, phaser,
// flanger and noise are parked (disconnected) to keep them out of the render.
import type { FxKind } from '../fxSlots';
import { parkFx } from './parking';
import type { Sweep } from './ramps';
import { createNoiseBuffer } from './sounds';

/** input → dry (1) → output, and input → an effect branch → wet (0) → output. */
export interface DryWetBlock {
  input: GainNode;
  output: GainNode;
  dry: GainNode;
  wet: GainNode;
}

/** Effects whose branch is disconnected while idle. */
export const PARKABLE_FX: readonly FxKind[] = ['filter', 'phaser', 'flanger', 'noise'];

export interface FxSweeps {
  highpass: Sweep | null;
  lowpass: Sweep | null;
  spiral: Sweep | null;
  noise: Sweep | null;
  noiseLevel: Sweep | null;
}

export interface FxRack {
  /** The deck's crossfader gain: every output of the rack goes there. */
  destination: AudioNode;
  /** The deck's `destination`. */
  input: GainNode;
  filter: DryWetBlock;
  highpass: BiquadFilterNode;
  /** Always in the path; at the Nyquist frequency while the lowpass effect is off. */
  lowpass: BiquadFilterNode;
  phaser: DryWetBlock;
  phaserLfo: OscillatorNode;
  phaserStages: BiquadFilterNode[];
  phaserDepth: GainNode;
  flanger: DryWetBlock;
  flangerDelay: DelayNode;
  flangerDepth: GainNode;
  flangerFeedback: GainNode;
  flangerLfo: OscillatorNode;
  /** Always in the path; at 1 while the gate is off. */
  gate: GainNode;
  gateLfo: OscillatorNode | null;
  dry: GainNode;
  echoSend: GainNode;
  /** The loop latency once more on the way in, so the first echo lands on the beat too. */
  echoLead: DelayNode;
  echoDelay: DelayNode;
  spiralSend: GainNode;
  spiralDelay: DelayNode;
  reverbSend: GainNode;
  rollSend: GainNode;
  rollDelay: DelayNode;
  rollFeedback: GainNode;
  rollWet: GainNode;
  noiseBand: BiquadFilterNode;
  noiseGain: GainNode;
  /** The effects currently on. */
  active: Set<FxKind>;
  /** Extra delay of a feedback loop (s); one render quantum until measured. */
  loopLatency: number;
  sweeps: FxSweeps;
  /** When the spiral delay may return to its resting time (audio time). */
  spiralRestAt: number;
  parked: Set<FxKind>;
  parkTimers: Map<FxKind, ReturnType<typeof setTimeout>>;
  /** Stops the rack's sources and timers and disconnects every node it made. */
  dispose(): void;
}

const PHASER_STAGES = 4;

export function createDryWetBlock(
  context: BaseAudioContext,
  build: (input: GainNode) => AudioNode,
): DryWetBlock {
  const input = context.createGain();
  const output = context.createGain();
  const dry = context.createGain();
  const wet = context.createGain();
  wet.gain.value = 0;
  input.connect(dry).connect(output);
  build(input).connect(wet).connect(output);
  return { input, output, dry, wet };
}

function gain(context: BaseAudioContext, value: number): GainNode {
  const node = context.createGain();
  node.gain.value = value;
  return node;
}

function biquad(
  context: BaseAudioContext,
  type: BiquadFilterType,
  frequency: number,
  q?: number,
): BiquadFilterNode {
  const node = context.createBiquadFilter();
  node.type = type;
  node.frequency.value = frequency;
  if (q !== undefined) node.Q.value = q;
  return node;
}

function delay(context: BaseAudioContext, seconds: number, maximum: number): DelayNode {
  const node = context.createDelay(maximum);
  node.delayTime.value = seconds;
  return node;
}

export function createFxRack(
  context: BaseAudioContext,
  destination: AudioNode,
  impulse: AudioBuffer,
): FxRack {
  const input = context.createGain();

  const highpass = biquad(context, 'highpass', 140, 4);
  const filter = createDryWetBlock(context, (blockInput) => blockInput.connect(highpass));

  const lowpass = biquad(context, 'lowpass', context.sampleRate / 2, 0.3);

  const phaserLfo = context.createOscillator();
  const phaserDepth = gain(context, 650);
  const phaserStages = Array.from({ length: PHASER_STAGES }, () =>
    biquad(context, 'allpass', 800, 0.6),
  );
  phaserLfo.connect(phaserDepth);
  for (let i = 1; i < PHASER_STAGES; i += 1) phaserStages[i - 1].connect(phaserStages[i]);
  for (const stage of phaserStages) phaserDepth.connect(stage.frequency);
  const phaser = createDryWetBlock(context, (blockInput) => {
    blockInput.connect(phaserStages[0]);
    return phaserStages[PHASER_STAGES - 1];
  });

  const flangerDelay = delay(context, 0.0035, 0.02);
  const flangerDepth = gain(context, 0.0025);
  const flangerFeedback = gain(context, 0);
  const flangerLfo = context.createOscillator();
  flangerDelay.connect(flangerFeedback).connect(flangerDelay);
  flangerLfo.connect(flangerDepth).connect(flangerDelay.delayTime);
  const flanger = createDryWetBlock(context, (blockInput) => blockInput.connect(flangerDelay));

  const gate = context.createGain();
  const dry = context.createGain();
  input.connect(filter.input);
  filter.output.connect(lowpass).connect(phaser.input);
  phaser.output.connect(flanger.input);
  flanger.output.connect(gate).connect(dry).connect(destination);

  // Echo: half-beat repeats, darkened and thinned on every pass.
  const echoSend = gain(context, 0);
  const echoLead = delay(context, 0, 1);
  const echoDelay = delay(context, 0, 4);
  const echoOut = gain(context, 0.5);
  const echoDark = biquad(context, 'lowpass', 3200);
  const echoThin = biquad(context, 'highpass', 180);
  const echoFeedback = gain(context, 0.52);
  gate.connect(echoSend).connect(echoLead).connect(echoDelay).connect(echoOut);
  echoOut.connect(destination);
  echoDelay.connect(echoDark).connect(echoThin).connect(echoFeedback).connect(echoDelay);

  const spiralSend = gain(context, 0);
  const spiralDelay = delay(context, 0, 4);
  const spiralOut = gain(context, 0.5);
  const spiralDark = biquad(context, 'lowpass', 5000);
  const spiralFeedback = gain(context, 0.72);
  gate.connect(spiralSend).connect(spiralDelay).connect(spiralOut).connect(destination);
  spiralDelay.connect(spiralDark).connect(spiralFeedback).connect(spiralDelay);

  // Reverb: the bass stays dry.
  const reverbSend = gain(context, 0);
  const reverbThin = biquad(context, 'highpass', 200);
  const convolver = context.createConvolver();
  convolver.buffer = impulse;
  const reverbOut = gain(context, 0.65);
  gate.connect(reverbSend).connect(reverbThin).connect(convolver).connect(reverbOut);
  reverbOut.connect(destination);

  // Roll: the send stays open, so the delay always holds the latest audio to repeat.
  const rollSend = gain(context, 1);
  const rollDelay = delay(context, 0, 2);
  const rollFeedback = gain(context, 0);
  const rollWet = gain(context, 0);
  gate.connect(rollSend).connect(rollDelay).connect(rollWet).connect(destination);
  rollDelay.connect(rollFeedback).connect(rollDelay);

  const noise = context.createBufferSource();
  noise.buffer = createNoiseBuffer(context);
  noise.loop = true;
  const noiseBand = biquad(context, 'bandpass', 400, 0.7);
  const noiseGain = gain(context, 0);
  noise.connect(noiseBand).connect(noiseGain).connect(destination);

  phaserLfo.start();
  flangerLfo.start();
  noise.start();

  const made: AudioNode[] = [
    input,
    ...[filter, phaser, flanger].flatMap((block) => [
      block.input,
      block.output,
      block.dry,
      block.wet,
    ]),
    highpass,
    lowpass,
    phaserLfo,
    phaserDepth,
    ...phaserStages,
    flangerDelay,
    flangerDepth,
    flangerFeedback,
    flangerLfo,
    gate,
    dry,
    echoSend,
    echoLead,
    echoDelay,
    echoOut,
    echoDark,
    echoThin,
    echoFeedback,
    spiralSend,
    spiralDelay,
    spiralOut,
    spiralDark,
    spiralFeedback,
    reverbSend,
    reverbThin,
    convolver,
    reverbOut,
    rollSend,
    rollDelay,
    rollFeedback,
    rollWet,
    noise,
    noiseBand,
    noiseGain,
  ];

  const rack: FxRack = {
    destination,
    input,
    filter,
    highpass,
    lowpass,
    phaser,
    phaserLfo,
    phaserStages,
    phaserDepth,
    flanger,
    flangerDelay,
    flangerDepth,
    flangerFeedback,
    flangerLfo,
    gate,
    gateLfo: null,
    dry,
    echoSend,
    echoLead,
    echoDelay,
    spiralSend,
    spiralDelay,
    reverbSend,
    rollSend,
    rollDelay,
    rollFeedback,
    rollWet,
    noiseBand,
    noiseGain,
    active: new Set(),
    loopLatency: 128 / context.sampleRate,
    sweeps: { highpass: null, lowpass: null, spiral: null, noise: null, noiseLevel: null },
    spiralRestAt: 0,
    parked: new Set(),
    parkTimers: new Map(),
    dispose() {
      for (const timer of rack.parkTimers.values()) clearTimeout(timer);
      rack.parkTimers.clear();
      for (const source of [phaserLfo, flangerLfo, noise, rack.gateLfo]) {
        try {
          source?.stop();
        } catch {
          // already stopped
        }
      }
      rack.gateLfo?.disconnect();
      for (const node of made) node.disconnect();
    },
  };
  for (const kind of PARKABLE_FX) parkFx(rack, kind);
  return rack;
}
