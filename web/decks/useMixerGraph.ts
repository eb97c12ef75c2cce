// Placeholder for the mixer graph: the audio context, crossfader gains, effect racks and
// visual tap come with the mixer's own work. Until then the console shows "STARTING".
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

export const useMixerGraph: (host: MixerGraphHost, crossfader: CrossfaderSetting) => void = () =>
  undefined;

export interface FxApplication {
  context: AudioContext | null;
  graph: MixerGraph | null;
  kinds: readonly FxKind[];
  target: 'A' | 'B' | 'AB' | null;
}

/** Placeholder: plays the held and latched effects on the target decks' racks. */
export const useFxApplication: (application: FxApplication) => void = () => undefined;
