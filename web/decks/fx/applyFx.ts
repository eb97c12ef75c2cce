// Turns a rack from its active effects to the wanted ones, timed to the deck's tempo. Every
// change is scheduled on the audio clock from now, so starts and releases are click-free.
import { FX_BY_KIND, type FxKind } from '../fxSlots';
import { PARKABLE_FX, type FxRack } from './fxRack';
import { scheduleFxPark, unparkFx } from './parking';
import { glideFromSweep, glideParam, sweepParam, sweepValueAt } from './ramps';

/** Tempo range the effects follow (BPM); a deck outside it is timed at the nearest end. */
const MIN_BPM = 60;
const MAX_BPM = 220;

/** How long each parkable effect still sounds after its release (s). */
const RELEASE_TAILS: Partial<Record<FxKind, number>> = {
  filter: 0.5,
  phaser: 0.4,
  flanger: 0.65,
  noise: 1.5,
};

/** The spiral delay returns to rest this long after a release (s). */
const SPIRAL_REST_AFTER = 3;

/** Seconds of one beat at tempo `bpm`, clamped to the effects' range. */
export const beatSeconds = (bpm: number) => 60 / Math.min(MAX_BPM, Math.max(MIN_BPM, bpm));

interface Moment {
  context: BaseAudioContext;
  rack: FxRack;
  now: number;
  beat: number;
  nyquist: number;
}

function startFx(kind: FxKind, { context, rack, now, beat }: Moment): void {
  switch (kind) {
    case 'filter':
      glideParam(rack.filter.dry.gain, 0, now, 0.006);
      glideParam(rack.filter.wet.gain, 1, now, 0.006);
      rack.sweeps.highpass = sweepParam(rack.highpass.frequency, 140, 1800, now, 4 * beat);
      break;
    case 'lowpass':
      glideParam(rack.lowpass.Q, 1.6, now, 0.05);
      rack.sweeps.lowpass = sweepParam(rack.lowpass.frequency, 12000, 450, now, 4 * beat);
      break;
    case 'phaser':
      glideParam(rack.phaser.dry.gain, 0.72, now, 0.02);
      glideParam(rack.phaser.wet.gain, 0.72, now, 0.02);
      break;
    case 'flanger':
      glideParam(rack.flanger.dry.gain, 0.72, now, 0.02);
      glideParam(rack.flanger.wet.gain, 0.72, now, 0.02);
      glideParam(rack.flangerFeedback.gain, 0.55, now, 0.02);
      break;
    case 'gate': {
      // A smoothed square (±1) at sixteenth notes, added to a gain of 0.5: 0 to 1.
      const oscillator = context.createOscillator();
      oscillator.type = 'square';
      oscillator.frequency.value = 4 / beat;
      const smoothing = context.createBiquadFilter();
      smoothing.type = 'lowpass';
      smoothing.frequency.value = 120;
      const depth = context.createGain();
      depth.gain.value = 0.5;
      oscillator.connect(smoothing).connect(depth).connect(rack.gate.gain);
      oscillator.onended = () => {
        oscillator.disconnect();
        smoothing.disconnect();
        depth.disconnect();
      };
      rack.gate.gain.cancelScheduledValues(now);
      rack.gate.gain.setValueAtTime(0.5, now);
      oscillator.start(now);
      rack.gateLfo = oscillator;
      break;
    }
    case 'echo':
      glideParam(rack.echoSend.gain, 1, now, 0.008);
      break;
    case 'reverb':
      glideParam(rack.reverbSend.gain, 1, now, 0.01);
      break;
    case 'spiral':
      glideParam(rack.spiralSend.gain, 1, now, 0.008);
      rack.sweeps.spiral = sweepParam(
        rack.spiralDelay.delayTime,
        Math.min(2, beat / 2),
        Math.max(0.01, beat / 16),
        now,
        2 * beat,
      );
      break;
    case 'roll':
      // The quarter-beat already in the roll delay repeats alone.
      glideParam(rack.rollSend.gain, 0, now, 0.002);
      glideParam(rack.rollFeedback.gain, 1, now, 0.002);
      glideParam(rack.rollWet.gain, 1, now, 0.004);
      glideParam(rack.dry.gain, 0, now, 0.004);
      break;
    case 'noise':
      rack.sweeps.noise = sweepParam(rack.noiseBand.frequency, 400, 8000, now, 4 * beat);
      rack.sweeps.noiseLevel = sweepParam(rack.noiseGain.gain, 0.02, 0.32, now, 4 * beat);
      break;
  }
}

function releaseFx(kind: FxKind, { rack, now, beat, nyquist }: Moment): void {
  const { sweeps } = rack;
  switch (kind) {
    case 'filter':
      glideFromSweep(rack.highpass.frequency, sweeps.highpass, 60, now, 0.04);
      glideParam(rack.filter.dry.gain, 1, now, 0.03);
      glideParam(rack.filter.wet.gain, 0, now, 0.03);
      sweeps.highpass = null;
      break;
    case 'lowpass':
      glideFromSweep(rack.lowpass.frequency, sweeps.lowpass, nyquist, now, 0.06);
      glideParam(rack.lowpass.Q, 0.3, now, 0.08);
      sweeps.lowpass = null;
      break;
    case 'phaser':
      glideParam(rack.phaser.dry.gain, 1, now, 0.03);
      glideParam(rack.phaser.wet.gain, 0, now, 0.03);
      break;
    case 'flanger':
      glideParam(rack.flanger.dry.gain, 1, now, 0.03);
      glideParam(rack.flanger.wet.gain, 0, now, 0.03);
      glideParam(rack.flangerFeedback.gain, 0, now, 0.05);
      break;
    case 'gate':
      rack.gateLfo?.stop(now + 0.01);
      rack.gateLfo = null;
      glideParam(rack.gate.gain, 1, now, 0.01);
      break;
    case 'echo':
      glideParam(rack.echoSend.gain, 0, now, 0.012); // the repeats in the loop ring out
      break;
    case 'reverb':
      glideParam(rack.reverbSend.gain, 0, now, 0.02);
      break;
    case 'spiral': {
      glideParam(rack.spiralSend.gain, 0, now, 0.012);
      const delayTime = rack.spiralDelay.delayTime;
      delayTime.cancelScheduledValues(now);
      delayTime.setValueAtTime(sweepValueAt(sweeps.spiral, now, beat / 2), now);
      delayTime.setValueAtTime(Math.min(2, beat / 2), now + SPIRAL_REST_AFTER);
      rack.spiralRestAt = now + SPIRAL_REST_AFTER;
      sweeps.spiral = null;
      break;
    }
    case 'roll':
      glideParam(rack.rollFeedback.gain, 0, now, 0.004);
      glideParam(rack.rollWet.gain, 0, now, 0.004);
      glideParam(rack.dry.gain, 1, now, 0.004);
      glideParam(rack.rollSend.gain, 1, now, 0.004);
      break;
    case 'noise':
      glideFromSweep(rack.noiseGain.gain, sweeps.noiseLevel, 0, now, 0.12);
      sweeps.noise = null;
      sweeps.noiseLevel = null;
      break;
  }
}

/** Plays exactly `kinds` on the rack (an exclusive kind alone), timed to `bpm`. */
export function applyFx(
  context: BaseAudioContext,
  rack: FxRack,
  kinds: Iterable<FxKind>,
  bpm: number,
): void {
  const now = context.currentTime;
  const beat = beatSeconds(bpm);
  const moment: Moment = { context, rack, now, beat, nyquist: context.sampleRate / 2 };
  let wanted = new Set(kinds);
  const exclusive = [...wanted].find((kind) => FX_BY_KIND[kind].exclusive);
  if (exclusive) wanted = new Set([exclusive]);

  const starting = [...wanted].filter((kind) => !rack.active.has(kind));
  const releasing = [...rack.active].filter((kind) => !wanted.has(kind));
  const gateWasOn = rack.active.has('gate');
  const rollWasOn = rack.active.has('roll');
  rack.active = wanted;

  for (const kind of starting) if (PARKABLE_FX.includes(kind)) unparkFx(rack, kind);
  for (const kind of releasing) {
    const tail = RELEASE_TAILS[kind];
    if (tail !== undefined) scheduleFxPark(context, rack, kind, now + tail);
  }

  // Renewed on every call, so they follow tempo changes. Loops subtract their extra
  // latency so the repeats land on the beat; the echo's way in adds it back, since the
  // first pass through its delay does not go round the loop.
  const minimumDelay = 256 / context.sampleRate;
  const loopDelay = (seconds: number) => Math.max(minimumDelay, seconds - rack.loopLatency);
  const echoDelay = loopDelay(Math.min(2, beat / 2));
  glideParam(rack.echoDelay.delayTime, echoDelay, now, 0.02);
  rack.echoLead.delayTime.setValueAtTime(Math.min(2, beat / 2) - echoDelay, now);
  if (!rollWasOn) {
    // A running roll keeps the length it was captured with; one starting now takes the
    // current length.
    glideParam(rack.rollDelay.delayTime, loopDelay(Math.min(1, beat / 4)), now, 0.01);
  }
  glideParam(rack.phaserLfo.frequency, 1 / (4 * beat), now, 0.1);
  glideParam(rack.flangerLfo.frequency, 1 / (8 * beat), now, 0.1);
  if (!wanted.has('spiral') && now >= rack.spiralRestAt) {
    glideParam(rack.spiralDelay.delayTime, Math.min(2, beat / 2), now, 0.02);
  }

  for (const kind of starting) startFx(kind, moment);
  for (const kind of releasing) releaseFx(kind, moment);
  if (gateWasOn && wanted.has('gate') && rack.gateLfo) {
    glideParam(rack.gateLfo.frequency, 4 / beat, now, 0.05);
  }
}
