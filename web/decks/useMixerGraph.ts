// The console root's audio: it builds the mixer graph once, keeps the context running,
// applies the crossfader and plays the held and latched effects on the target decks.
import { useEffect, useState } from 'react';
import { applyFx } from './fx/applyFx';
import type { FxRack } from './fx/fxRack';
import { measureLoopLatency } from './fx/loopLatency';
import type { DeckSnapshot } from './deckTypes';
import type { FxKind, FxTarget } from './fxSlots';
import { buildMixerGraph, crossfaderGains, type MixerGraph } from './mixer/mixerGraph';
import { useMixerProbe } from './mixer/mixerProbe';

export type { FxRack, MixerGraph };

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

/** Window events after which a suspended context may be resumed. */
const RESUME_EVENTS = ['focus', 'pageshow', 'pointerdown', 'keydown'] as const;

/** Builds the graph once at mount and closes its context at unmount. */
export function useMixerGraph(host: MixerGraphHost, { mix, crossfaderOn }: CrossfaderSetting) {
  const [graph, setGraph] = useState<MixerGraph | null>(null);

  useEffect(() => {
    // No web audio here (unit tests run without it): the console stays at "STARTING".
    if (typeof AudioContext === 'undefined') return;
    const context = new AudioContext();
    const built = buildMixerGraph(context);
    let live = true;
    void measureLoopLatency(context.sampleRate).then((latency) => {
      if (!live) return;
      built.rackA.loopLatency = latency;
      built.rackB.loopLatency = latency;
    });
    host.setContext(context);
    host.setGraph(built);
    setGraph(built);

    const show = () => host.setStatus(audioStatus(context.state));
    const resume = () => {
      if (document.hidden || context.state === 'closed') {
        show();
        return;
      }
      context.resume().then(show, () => undefined);
    };
    const onVisibility = () => {
      if (!document.hidden) resume();
    };
    context.addEventListener('statechange', show);
    for (const name of RESUME_EVENTS) window.addEventListener(name, resume);
    document.addEventListener('visibilitychange', onVisibility);
    navigator.mediaDevices?.addEventListener('devicechange', resume);
    // The graph exists: the footer leaves "STARTING" even while a resume waits for a gesture.
    show();
    resume();

    return () => {
      live = false;
      context.removeEventListener('statechange', show);
      for (const name of RESUME_EVENTS) window.removeEventListener(name, resume);
      document.removeEventListener('visibilitychange', onVisibility);
      navigator.mediaDevices?.removeEventListener('devicechange', resume);
      built.dispose();
      void context.close().catch(() => undefined);
    };
    // Built once: the host's setters live as long as the console.
  }, []);

  useMixerProbe(graph);

  useEffect(() => {
    if (!graph) return;
    const gains = crossfaderGains(mix, crossfaderOn);
    graph.a.gain.value = gains.a;
    graph.b.gain.value = gains.b;
  }, [graph, mix, crossfaderOn]);
}

export interface FxApplication {
  context: AudioContext | null;
  graph: MixerGraph | null;
  /** The slot kinds of the latched and held pads. */
  kinds: readonly FxKind[];
  target: FxTarget;
  /** Each deck's tempo as heard: analysed tempo (120 without) × rate. */
  tempoA: number;
  tempoB: number;
}

const NO_FX: readonly FxKind[] = [];

/** A deck's tempo as its effects follow it: analysed tempo, or 120 without one, × rate. */
export const fxTempo = (snapshot: DeckSnapshot) => (snapshot.analysis?.bpm ?? 120) * snapshot.rate;

/** Plays the held and latched effects on the target decks; an untargeted deck releases all. */
export function useFxApplication({ context, graph, kinds, target, tempoA, tempoB }: FxApplication) {
  const kindsKey = [...new Set(kinds)].sort().join(' ');
  useEffect(() => {
    if (!context || !graph) return;
    const wanted = kindsKey ? (kindsKey.split(' ') as FxKind[]) : NO_FX;
    const onA = target === 'A' || target === 'AB';
    const onB = target === 'B' || target === 'AB';
    applyFx(context, graph.rackA, onA ? wanted : NO_FX, tempoA);
    applyFx(context, graph.rackB, onB ? wanted : NO_FX, tempoB);
  }, [context, graph, kindsKey, target, tempoA, tempoB]);
}
