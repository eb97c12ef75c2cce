// The console's side of the visuals: the scene it stores and steps with ⇧[ / ⇧], and,
// while the projector is open, sixty frames a second of the mix as the listener hears it.
import { writeItem } from '../storage/pageStorage';
import { useEffect, useRef } from 'react';
import { estimateOutputLatency, type LatencyContext } from '../analysis/outputLatency';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import { sendVisualFrame } from './projectorLink';
import {
  bytesToBase64,
  doubleInto,
  visualState,
  type FeedDeck,
  type VisualState,
} from './visualFrame';
import { SCENE_KEY, stepScene, type SceneKind } from './visualScenes';

const STEPS: Readonly<Record<string, number>> = { BracketLeft: -1, BracketRight: 1 };
export const FRAME_INTERVAL_MS = 1000 / 60;

/** What the feed reads of the mixer graph: its visual analyser and the tap's switch. */
export interface VisualTap {
  visualAnalyser: Pick<
    AnalyserNode,
    'fftSize' | 'frequencyBinCount' | 'getByteFrequencyData' | 'getByteTimeDomainData'
  >;
  feedVisuals(on: boolean): void;
}

export interface VisualFeedInput {
  scene: SceneKind;
  setScene(update: (scene: SceneKind) => SceneKind): void;
  projectorOpen: boolean;
  graph: VisualTap | null;
  context: LatencyContext | null;
  mix: number;
  deckA: FeedDeck;
  deckB: FeedDeck;
}

export function useVisualFeed(input: VisualFeedInput): void {
  const { scene, projectorOpen, graph, context } = input;
  useEffect(() => {
    writeItem(SCENE_KEY, scene);
  }, [scene]);

  const setter = useRef(input.setScene);
  // The latest frame state, so that the timer always sends what the console shows now.
  const state = useRef<VisualState | null>(null);
  useEffect(() => {
    setter.current = input.setScene;
  });
  state.current = visualState(input.deckA, input.deckB, input.mix, scene);

  useEffect(() => {
    if (!projectorOpen) return;
    const step = (code: string) => {
      const by = STEPS[code];
      if (by) setter.current((current) => stepScene(current, by));
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const tag = (event.target as HTMLElement | null)?.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
      if (event.shiftKey && STEPS[event.code]) {
        event.preventDefault();
        step(event.code);
      }
    };
    const onNative = (event: Event) => {
      const detail = (event as CustomEvent<NativeControlDetail>).detail;
      if (detail?.phase === 'down' && !detail.repeat && detail.shift) step(detail.code);
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener(NATIVE_CONTROL_EVENT, onNative);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener(NATIVE_CONTROL_EVENT, onNative);
    };
  }, [projectorOpen]);

  const analyser = graph?.visualAnalyser;
  const feedVisuals = graph?.feedVisuals;
  useEffect(() => {
    if (!projectorOpen || !analyser || !feedVisuals) return;
    feedVisuals(true);
    const frequency = new Uint8Array(analyser.frequencyBinCount);
    const time = new Uint8Array(analyser.fftSize);
    const spectrum = new Uint8Array(frequency.length * 2);
    const waveform = new Uint8Array(time.length * 2);
    const send = () => {
      analyser.getByteFrequencyData(frequency);
      analyser.getByteTimeDomainData(time);
      doubleInto(frequency, spectrum);
      doubleInto(time, waveform);
      sendVisualFrame({
        ...(state.current as VisualState),
        spectrum: bytesToBase64(spectrum),
        waveform: bytesToBase64(waveform),
        fftSize: analyser.fftSize * 2,
        sentAt: Date.now(),
        outputLatencyMs: context ? Math.round(estimateOutputLatency(context) * 1000) : 0,
      });
    };
    // Timers count whole milliseconds (16 for 1000 ÷ 60, 62.5 frames a second): each
    // frame is scheduled against its due time instead, sixty a second on average.
    let due = Date.now() + FRAME_INTERVAL_MS;
    let timer: ReturnType<typeof setTimeout>;
    const tick = () => {
      send();
      const now = Date.now();
      // After a stall the feed goes on from now rather than catching up in a burst.
      due = Math.max(due + FRAME_INTERVAL_MS, now);
      timer = setTimeout(tick, due - now);
    };
    timer = setTimeout(tick, FRAME_INTERVAL_MS);
    return () => {
      clearTimeout(timer);
      feedVisuals(false);
    };
  }, [projectorOpen, analyser, feedVisuals, context]);
}
