// One deck's row of the master scope: its waveform scrolling under a fixed play head, with
// the bar grid, the cue point and the engaged loop. It follows the deck only through the
// deck's snapshot and the audio clock.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { DeckId, DeckSnapshot, TrackAnalysis } from './deckTypes';
import { ScopeLayer, scopeView, timeText, type GridRange } from './scopeLayer';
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

interface Notch {
  time: number;
  bar: boolean;
}

/** Bar and half-bar notches of the regular grid from the downbeat, within `range`. */
export function gridNotches(analysis: TrackAnalysis, range: GridRange): Notch[] {
  const bar = 240 / analysis.bpm;
  const [from, to] = range;
  const notches: Notch[] = [];
  for (let k = Math.floor((from - analysis.downbeat) / bar); ; k++) {
    const time = analysis.downbeat + k * bar;
    if (time > to) break;
    if (time >= from) notches.push({ time, bar: true });
    const half = time + bar / 2;
    if (half >= from && half <= to) notches.push({ time: half, bar: false });
  }
  return notches;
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
  const [gridRange, setGridRange] = useState<GridRange | null>(null);
  const layerRef = useRef<HTMLDivElement>(null);
  const tilesRef = useRef<HTMLDivElement>(null);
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

  // The tile layer, made afresh whenever what the tiles show or their scale changes.
  useLayoutEffect(() => {
    if (!active || !analysis || !(scale > 0) || !layerRef.current || !tilesRef.current) return;
    const layer = new ScopeLayer({
      id,
      analysis,
      context,
      width,
      zoom,
      displayedRate,
      layer: layerRef.current,
      tiles: tilesRef.current,
      timeText: timeRef.current,
      onGridRange: setGridRange,
    });
    scope.current = layer;
    // Drawn at once, so no frame is painted between the old tiles and the new.
    layer.frame(performance.now(), latest.current);
    return () => {
      layer.dispose();
      scope.current = null;
    };
  }, [id, active, analysis, context, scale, width, zoom, displayedRate]);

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

  const at = (time: number) => ({ left: `${time * scale}px` });
  const showGrid = Boolean(analysis && analysis.bpm > 0 && scale > 0 && data.gridReady);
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
          <div className="scope-layer" ref={layerRef}>
            <div className="scope-tiles" ref={tilesRef} />
            {data.loop && (
              <span
                className="loop-zone"
                style={{
                  ...at(data.loop.start),
                  width: `${(data.loop.end - data.loop.start) * scale}px`,
                }}
              />
            )}
            {showGrid &&
              gridRange &&
              gridNotches(analysis, gridRange).map((notch) => (
                <span
                  key={notch.time}
                  className={`grid-notch ${notch.bar ? 'bar' : 'half'}`}
                  style={at(notch.time)}
                />
              ))}
            <span className="cue-notch" title="Cue" style={at(data.cue)} />
          </div>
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
