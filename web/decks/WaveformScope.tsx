// One deck's row of the master scope: its waveform scrolling under a fixed play head, with
// the bar grid, the cue point and the engaged loop. It follows the deck only through the
// deck's snapshot and the audio clock.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { DeckId, DeckSnapshot } from './deckTypes';
import { ScopeLayer, scopeView, timeText } from './scopeLayer';
import { useSwipeNudge } from './useSwipeNudge';
import './scope.css';

export interface WaveformScopeProps {
  id: DeckId;
  data: DeckSnapshot;
  /** Seconds of audio across the row. */
  zoom: number;
  context: AudioContext | null;
  /** Only the performance view's scopes draw. */
  active?: boolean;
  onNudge(direction: 1 | -1): void;
}

/** The tiles follow a new rate once it has held this long (ms)… */
const RATE_SETTLE_MS = 400;
/** …this far (or further) from the one they were drawn at. */
const RATE_WOBBLE = 0.002;

/** The rate the tiles are drawn at: the deck's, once it has settled; 1 at first. */
export function useDisplayedRate(rate: number): number {
  const [shown, setShown] = useState(1);
  useEffect(() => {
    if (Math.abs(rate - shown) < RATE_WOBBLE) return;
    const timer = setTimeout(() => setShown(rate), RATE_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [rate, shown]);
  return shown;
}

/** An element's client width in CSS pixels (0 until measured), kept current. */
function useClientWidth() {
  const [width, setWidth] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  const ref = useCallback((element: HTMLElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!element) return;
    setWidth(element.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    observer.current = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.current.observe(element);
  }, []);
  return [width, ref] as const;
}

export function WaveformScope({
  id,
  data,
  zoom,
  context,
  active = true,
  onNudge,
}: WaveformScopeProps) {
  const analysis = data.analysis;
  const [width, waveRef] = useClientWidth();
  const displayedRate = useDisplayedRate(data.rate);
  const { scale } = scopeView(width, zoom, displayedRate, data.rate);
  const viewRef = useRef<HTMLCanvasElement>(null);
  const timeRef = useRef<HTMLSpanElement>(null);
  const scope = useRef<ScopeLayer | null>(null);
  const latest = useRef(data);
  const onSwipe = useSwipeNudge(onNudge);

  useLayoutEffect(() => {
    latest.current = data;
    // Without a running layer the text follows the snapshot itself.
    if (!scope.current && timeRef.current)
      timeRef.current.textContent = timeText(data.time, data.analysis?.duration ?? 0);
  });

  const showGrid = Boolean(analysis && analysis.bpm > 0 && scale > 0 && data.gridReady);
  // The tile layer, made afresh whenever what the tiles show or their scale changes.
  useLayoutEffect(() => {
    if (!active || !analysis || !(scale > 0) || !viewRef.current) return;
    const layer = new ScopeLayer({
      id,
      analysis,
      context,
      width,
      zoom,
      displayedRate,
      view: viewRef.current,
      timeText: timeRef.current,
      grid: showGrid,
    });
    scope.current = layer;
    // Drawn at once, so no frame is painted between the old tiles and the new.
    layer.frame(performance.now(), latest.current);
    return () => {
      layer.dispose();
      scope.current = null;
    };
  }, [id, active, analysis, context, scale, width, zoom, displayedRate, showGrid]);

  // Every animation frame while the deck plays; one frame for each new snapshot otherwise.
  useEffect(() => {
    const layer = scope.current;
    if (!layer) return;
    let frame = requestAnimationFrame(function draw(time) {
      layer.frame(time, latest.current);
      if (latest.current.playing) frame = requestAnimationFrame(draw);
    });
    return () => cancelAnimationFrame(frame);
  }, [data, active, analysis, context, scale, width, zoom, displayedRate]);

  const classes = ['scope-row', `scope-${id.toLowerCase()}`];
  if (data.playing) classes.push('running');
  if (!analysis) classes.push('empty');
  return (
    <div className={classes.join(' ')} onWheel={onSwipe}>
      <span className="scope-id">
        {id} <small>{analysis ? `${analysis.bpm.toFixed(1)} BPM` : 'EMPTY'}</small>
      </span>
      {analysis ? (
        <div className="scope-wave" ref={waveRef}>
          <canvas className="scope-view" ref={viewRef} />
          <span className="scope-head fixed" />
        </div>
      ) : (
        <div className="scope-wave">Deck {id} is empty</div>
      )}
      <div className="scope-title">
        {data.track} <span ref={timeRef} />
      </div>
    </div>
  );
}
