// The projector window's frame analyser: fed by the console's frames for the window's
// life, silent once they stop.
import { useEffect, useState } from 'react';
import { createFrameStore, nextVisualState, type SceneAnalyser } from './frameAnalyser';
import { subscribeVisualFrames } from './projectorLink';
import { INITIAL_VISUAL_STATE, type VisualState } from './visualFrame';

/** A frame within this long (ms) keeps the window live. */
export const LIVE_WINDOW_MS = 1000;
/** How often (ms) liveness is checked. */
export const STALENESS_CHECK_MS = 500;

/** What the statistics overlay reads of the frames received since its last reading. */
export interface FrameCounters {
  received: number;
  /** Sum and maximum of the frames' ages (ms) on arrival. */
  ageSum: number;
  ageMax: number;
  /** The output latency (ms) the latest frame reported. */
  latencyMs: number;
}

export interface FrameFeed {
  analyser: SceneAnalyser;
  /** Mutated in place on every frame: no render per frame. */
  counters: FrameCounters;
  state: VisualState;
  /** A frame arrived within the last second (checked every 500 ms). */
  live: boolean;
}

export function useFrameAnalyser(): FrameFeed {
  const [store] = useState(createFrameStore);
  const [state, setState] = useState<VisualState>(INITIAL_VISUAL_STATE);
  const [live, setLive] = useState(false);
  const [counters] = useState<FrameCounters>(() => ({
    received: 0,
    ageSum: 0,
    ageMax: 0,
    latencyMs: 0,
  }));

  useEffect(() => {
    // The clock starts with the page, so the window counts as live in its first second.
    let lastFrameAt = 0;
    const unsubscribe = subscribeVisualFrames((frame) => {
      if (!store.apply(frame)) return;
      lastFrameAt = performance.now();
      const age = Date.now() - frame.sentAt;
      counters.received += 1;
      counters.ageSum += age;
      counters.ageMax = Math.max(counters.ageMax, age);
      counters.latencyMs = frame.outputLatencyMs;
      setState((previous) => nextVisualState(previous, frame));
    });
    const check = setInterval(() => {
      const fresh = performance.now() - lastFrameAt < LIVE_WINDOW_MS;
      if (!fresh) store.silence();
      setLive(fresh);
    }, STALENESS_CHECK_MS);
    return () => {
      unsubscribe();
      clearInterval(check);
    };
  }, [store, counters]);

  return { analyser: store.analyser, counters, state, live };
}
