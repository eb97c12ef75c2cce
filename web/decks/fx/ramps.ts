// Parameter ramps of the effect rack. A cancelled ramp jumps back to where it began, so a
// release first pins the value the unfinished sweep has reached, then glides from there.

/** An exponential ramp of a parameter from `from` to `to`, starting at audio time `start`. */
export interface Sweep {
  from: number;
  to: number;
  start: number;
  duration: number;
}

/** Glides pin their target after this many time constants (e^−12: inaudibly close). */
const SETTLE_CONSTANTS = 12;

/** Where `sweep` stands at audio time `time`; `fallback` without a sweep. */
export function sweepValueAt(sweep: Sweep | null, time: number, fallback: number): number {
  if (!sweep) return fallback;
  const progress = Math.min(1, Math.max(0, (time - sweep.start) / sweep.duration));
  return sweep.from * (sweep.to / sweep.from) ** progress;
}

/** Approaches `value` from `time` with time constant `tau` (s), exact at time + 12 tau. */
export function glideParam(param: AudioParam, value: number, time: number, tau = 0.01): void {
  param.cancelScheduledValues(time);
  param.setTargetAtTime(value, time, tau);
  param.setValueAtTime(value, time + SETTLE_CONSTANTS * tau);
}

/** Sets `from` at `time` and ramps exponentially to `to` over `duration` seconds. */
export function sweepParam(
  param: AudioParam,
  from: number,
  to: number,
  time: number,
  duration: number,
): Sweep {
  param.cancelScheduledValues(time);
  param.setValueAtTime(from, time);
  param.exponentialRampToValueAtTime(to, time + duration);
  return { from, to, start: time, duration };
}

/** A glide to `to` that starts where `sweep` stands at `time` (at `to` without a sweep). */
export function glideFromSweep(
  param: AudioParam,
  sweep: Sweep | null,
  to: number,
  time: number,
  tau: number,
): void {
  param.cancelScheduledValues(time);
  param.setValueAtTime(sweepValueAt(sweep, time, to), time);
  param.setTargetAtTime(to, time, tau);
  param.setValueAtTime(to, time + SETTLE_CONSTANTS * tau);
}
