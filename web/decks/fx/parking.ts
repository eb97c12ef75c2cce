// Parking: the filter, phaser, flanger and noise branches are connected only from the
// press of their effect until its release tail has passed.
import type { FxKind } from '../fxSlots';
import type { FxRack } from './fxRack';

/** Margin after a release tail before its branch is parked (s). */
const PARK_MARGIN = 0.03;

/** Connects (on) or disconnects (off) the branch of a parkable effect. */
export function connectFxBranch(rack: FxRack, kind: FxKind, on: boolean): void {
  const link = (from: AudioNode, to: AudioNode) => (on ? from.connect(to) : from.disconnect(to));
  const modulate = (from: AudioNode, to: AudioParam) =>
    on ? from.connect(to) : from.disconnect(to);
  switch (kind) {
    case 'filter':
      link(rack.filter.input, rack.highpass);
      break;
    case 'phaser':
      link(rack.phaser.input, rack.phaserStages[0]);
      for (const stage of rack.phaserStages) modulate(rack.phaserDepth, stage.frequency);
      break;
    case 'flanger':
      link(rack.flanger.input, rack.flangerDelay);
      modulate(rack.flangerDepth, rack.flangerDelay.delayTime);
      break;
    case 'noise':
      link(rack.noiseGain, rack.destination);
      break;
    default:
      break;
  }
}

/** Parks a branch at once (the rack's start-up). */
export function parkFx(rack: FxRack, kind: FxKind): void {
  if (rack.parked.has(kind)) return;
  rack.parked.add(kind);
  connectFxBranch(rack, kind, false);
}

/** Cancels a pending parking and reconnects a parked branch. */
export function unparkFx(rack: FxRack, kind: FxKind): void {
  const timer = rack.parkTimers.get(kind);
  if (timer !== undefined) clearTimeout(timer);
  rack.parkTimers.delete(kind);
  if (!rack.parked.delete(kind)) return;
  connectFxBranch(rack, kind, true);
}

/** Parks the branch once its release, ending at audio time `releaseEnd`, has sounded. */
export function scheduleFxPark(
  context: BaseAudioContext,
  rack: FxRack,
  kind: FxKind,
  releaseEnd: number,
): void {
  const wait = (seconds: number) =>
    rack.parkTimers.set(kind, setTimeout(fire, (seconds + PARK_MARGIN) * 1000));
  const fire = () => {
    rack.parkTimers.delete(kind);
    if (rack.active.has(kind) || rack.parked.has(kind)) return;
    // The audio clock may lag the timer (a busy or suspended context): wait for it.
    const remaining = releaseEnd - context.currentTime;
    if (remaining > 0) wait(remaining);
    else parkFx(rack, kind);
  };
  const pending = rack.parkTimers.get(kind);
  if (pending !== undefined) clearTimeout(pending);
  wait(Math.max(0, releaseEnd - context.currentTime));
}
