// The projector's statistics overlay: how old frames are on arrival, how many arrive and
// how many are drawn each second, and the audio delay the console compensates.
import { useEffect, useState } from 'react';
import type { FrameCounters } from './useFrameAnalyser';

/** How often (ms) the overlay's text is renewed and the counters start again. */
export const STATS_PERIOD_MS = 1000;
export const MEASURING = 'measuring…';

/** The overlay's three lines for one period's counts. */
export function statsText(counters: FrameCounters, drawn: number): string {
  const average = counters.received > 0 ? Math.round(counters.ageSum / counters.received) : '—';
  return [
    `frame age avg ${average} ms · max ${counters.ageMax} ms`,
    `received ${counters.received}/s · drawn ${drawn}/s`,
    `audio output delay ${counters.latencyMs} ms (compensated: visuals follow what you hear)`,
  ].join('\n');
}

/** While `shown`, counts drawn frames and renews the text every second; empty until then, and again once hidden. */
export function useStatsText(counters: FrameCounters, shown: boolean): string {
  const [text, setText] = useState('');
  useEffect(() => {
    if (!shown) return;
    let drawn = 0;
    let frame = requestAnimationFrame(function count() {
      drawn += 1;
      frame = requestAnimationFrame(count);
    });
    const period = setInterval(() => {
      setText(statsText(counters, drawn));
      counters.received = 0;
      counters.ageSum = 0;
      counters.ageMax = 0;
      drawn = 0;
    }, STATS_PERIOD_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearInterval(period);
      // Shown again, the overlay measures afresh rather than showing an old reading.
      setText('');
    };
  }, [counters, shown]);
  return text;
}
