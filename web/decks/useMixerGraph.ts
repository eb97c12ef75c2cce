// The console's audio: one audio context for the page's life, kept running, with its
// status for the footer. The mixer graph (crossfader gains, effect racks, limiter and
// visual tap) joins it with the mixer's own work; until then each deck plays to the
// context's output and the graph stays null.
import { useEffect } from 'react';
import type { FxKind } from './fxSlots';

export interface FxRack {
  input: AudioNode;
}

export interface MixerGraph {
  a: GainNode;
  b: GainNode;
  rackA: FxRack;
  rackB: FxRack;
  visualAnalyser: AnalyserNode;
  feedVisuals(on: boolean): void;
}

export interface MixerGraphHost {
  setContext(context: AudioContext): void;
  setGraph(graph: MixerGraph): void;
  setStatus(status: string): void;
}

export interface CrossfaderSetting {
  mix: number;
  crossfaderOn: boolean;
}

/** The footer's text for a context's state. */
export function audioStatus(state: AudioContextState): string {
  if (state === 'running') return 'AUDIO READY';
  if (state === 'closed') return 'AUDIO OFFLINE';
  return 'AUDIO PAUSED';
}

/** Moments a suspended context may be resumed: a user gesture, focus, or the page shown. */
const WINDOW_WAKE_EVENTS = ['focus', 'pageshow', 'pointerdown', 'keydown'] as const;

/** Creates the audio context once, publishes it and keeps it running until the console goes. */
export function useMixerGraph(host: MixerGraphHost, crossfader: CrossfaderSetting): void {
  void crossfader; // applied by the mixer graph
  useEffect(() => {
    if (typeof AudioContext === 'undefined') return;
    const context = new AudioContext();
    const show = () => host.setStatus(audioStatus(context.state));
    const resume = () => {
      if (document.hidden || context.state === 'closed') return show();
      context.resume().then(show, () => undefined);
    };
    context.addEventListener('statechange', show);
    for (const event of WINDOW_WAKE_EVENTS) window.addEventListener(event, resume);
    document.addEventListener('visibilitychange', resume);
    navigator.mediaDevices?.addEventListener?.('devicechange', resume);
    host.setContext(context);
    resume();
    return () => {
      context.removeEventListener('statechange', show);
      for (const event of WINDOW_WAKE_EVENTS) window.removeEventListener(event, resume);
      document.removeEventListener('visibilitychange', resume);
      navigator.mediaDevices?.removeEventListener?.('devicechange', resume);
      void context.close().catch(() => undefined);
    };
    // Once: the host's setters are the root's state setters, the same for its whole life.
  }, []);
}

export interface FxApplication {
  context: AudioContext | null;
  graph: MixerGraph | null;
  kinds: readonly FxKind[];
  target: 'A' | 'B' | 'AB' | null;
}

/** Placeholder: plays the held and latched effects on the target decks' racks. */
export const useFxApplication: (application: FxApplication) => void = () => undefined;
