// Reach into the mixer for the end-to-end tests, which drive the real application through
// WebDriver. Installed only while WebDriver drives the page, so it is never there for a user.
import { useEffect } from 'react';
import type { FxKind } from '../fxSlots';
import type { MixerGraph } from './mixerGraph';

export interface MixerProbe {
  /** The effects each deck's rack plays now. */
  active(): { A: FxKind[]; B: FxKind[] };
  /** The crossfader gains of deck A and deck B. */
  gains(): { a: number; b: number };
  /** RMS of the mix as the visual tap hears it (the tap is switched on to listen). */
  level(): number;
}

declare global {
  interface Window {
    __corvalaneMixer?: MixerProbe;
  }
}

export function useMixerProbe(graph: MixerGraph | null): void {
  useEffect(() => {
    if (!graph || typeof navigator === 'undefined' || navigator.webdriver !== true) return;
    const samples = new Float32Array(graph.visualAnalyser.fftSize);
    window.__corvalaneMixer = {
      active: () => ({ A: [...graph.rackA.active], B: [...graph.rackB.active] }),
      gains: () => ({ a: graph.a.gain.value, b: graph.b.gain.value }),
      level: () => {
        graph.feedVisuals(true);
        graph.visualAnalyser.getFloatTimeDomainData(samples);
        return Math.sqrt(samples.reduce((sum, value) => sum + value * value, 0) / samples.length);
      },
    };
    return () => {
      delete window.__corvalaneMixer;
    };
  }, [graph]);
}
