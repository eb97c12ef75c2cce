import { useCallback, useEffect, useRef } from 'react';

/** Sideways scrolls smaller than this (px) are a resting finger, not a swipe. */
const MIN_DELTA = 2;
/** At most one step per this many ms: a swipe fires a burst of wheel events. */
const STEP_GAP_MS = 25;

/** What a swipe reads of a wheel event. */
export interface SwipeWheel {
  deltaX: number;
  deltaY: number;
  timeStamp: number;
}

/**
 * A wheel handler that turns horizontal two-finger swipes into nudge steps: a swipe to the
 * left (negative deltaX) steps +1, to the right −1. The page still scrolls as usual.
 */
export function useSwipeNudge(onStep: (direction: 1 | -1) => void): (event: SwipeWheel) => void {
  const latest = useRef(onStep);
  useEffect(() => {
    latest.current = onStep;
  });
  const lastStep = useRef(-Infinity);
  return useCallback((event: SwipeWheel) => {
    const { deltaX, deltaY, timeStamp } = event;
    if (Math.abs(deltaX) < MIN_DELTA || Math.abs(deltaX) < Math.abs(deltaY)) return;
    if (timeStamp - lastStep.current < STEP_GAP_MS) return;
    lastStep.current = timeStamp;
    latest.current(deltaX < 0 ? 1 : -1);
  }, []);
}
