// The moving layer of a scope row: canvas tiles of the waveform made around the play
// position and dropped behind it, and the transform that keeps the position at the centre.
// Each tile is drawn once; from then on frames only move the layer.
import type { LatencyContext } from '../analysis/outputLatency';
import { snapshotPosition } from './scopeClock';
import { drawScopeTile } from './scopeDraw';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { formatClock } from './formatters';

/** Width of a tile in CSS pixels. */
export const TILE_PX = 512;
/** Canvases are drawn at most at twice the CSS resolution. */
const MAX_PIXEL_RATIO = 2;
/** While playing, the time text changes at most this often (ms). */
const TIME_TEXT_MS = 250;

/** How a row maps track time to pixels. */
export interface ScopeView {
  /** CSS pixels per track second of the drawn tiles. */
  scale: number;
  /** Stretch of the drawn tiles until they are redrawn at the snapshot's rate. */
  liveScale: number;
  /** Track seconds across the row. */
  span: number;
  /** Track seconds per tile. */
  tileSeconds: number;
}

/**
 * `zoom` seconds of audio across `width` CSS pixels. Tiles are drawn at the displayed rate,
 * which follows the deck's rate once it has settled; until then they are stretched.
 */
export function scopeView(
  width: number,
  zoom: number,
  displayedRate: number,
  snapshotRate: number,
): ScopeView {
  const scale = width > 0 ? width / zoom / displayedRate : 0;
  const liveScale = displayedRate / (snapshotRate || 1);
  return {
    scale,
    liveScale,
    span: scale > 0 ? width / (scale * liveScale) : 0,
    tileSeconds: scale > 0 ? TILE_PX / scale : 0,
  };
}

/** The track-time span of the tiles in place, for the grid notches. */
export type GridRange = readonly [number, number];

/** The scope benchmark's recorder, present only while it runs (under automation). */
export interface ScopeBench {
  /** A row's cost (ms) in the animation frame of `frameTime`. */
  record(id: string, ms: number, frameTime: number): void;
}

declare global {
  interface Window {
    __corvalaneScopeBench?: ScopeBench;
  }
}

export interface ScopeLayerOptions {
  id: string;
  analysis: TrackAnalysis;
  context: LatencyContext | null;
  width: number;
  zoom: number;
  displayedRate: number;
  /** The moving element (tiles and marks) and the element the tiles go into. */
  layer: HTMLElement;
  tiles: HTMLElement;
  /** Receives the position and duration text. */
  timeText: HTMLElement | null;
  onGridRange(range: GridRange): void;
}

export class ScopeLayer {
  private readonly tiles = new Map<number, HTMLCanvasElement>();
  private range: [number, number] | null = null;
  private transform = '';
  private lastTextTime = -Infinity;
  private readonly pixelRatio: number;
  private readonly canvasHeight: number;

  constructor(private readonly options: ScopeLayerOptions) {
    this.pixelRatio = Math.min(MAX_PIXEL_RATIO, window.devicePixelRatio || 1);
    this.canvasHeight = Math.max(1, Math.round(options.tiles.clientHeight * this.pixelRatio));
  }

  /** Draws the row for page time `pageTime` (ms) from the deck's latest snapshot. */
  frame(pageTime: number, snapshot: DeckSnapshot): void {
    const bench = window.__corvalaneScopeBench;
    const began = bench ? performance.now() : 0;
    const { analysis, context, width, zoom, displayedRate } = this.options;
    const view = scopeView(width, zoom, displayedRate, snapshot.rate);
    const position = snapshotPosition(snapshot, context, pageTime);
    const tileSeconds = view.tileSeconds;
    const first = Math.floor((position - view.span / 2) / tileSeconds);
    const last = Math.floor((position + view.span / 2) / tileSeconds) + 1;
    const made = this.placeTiles(first, last, view, analysis.duration ?? 0);
    if (!this.range || this.range[0] !== first || this.range[1] !== last) {
      this.range = [first, last];
      this.options.onGridRange([first * tileSeconds, (last + 1) * tileSeconds]);
    }
    this.move(position, view);
    this.writeTime(pageTime, position, snapshot.playing);
    if (bench) {
      // Make the work finish inside the measurement: rasterise new tiles and lay out.
      for (const canvas of made) canvas.getContext('2d')?.getImageData(0, 0, 1, 1);
      this.options.layer.getBoundingClientRect();
      bench.record(this.options.id, performance.now() - began, pageTime);
    }
  }

  /** Removes every tile. */
  dispose(): void {
    for (const canvas of this.tiles.values()) canvas.remove();
    this.tiles.clear();
  }

  /** Makes the missing tiles of first..last and drops those more than one outside. */
  private placeTiles(
    first: number,
    last: number,
    view: ScopeView,
    duration: number,
  ): HTMLCanvasElement[] {
    for (const [q, canvas] of this.tiles) {
      if (q < first - 1 || q > last + 1) {
        canvas.remove();
        this.tiles.delete(q);
      }
    }
    const made: HTMLCanvasElement[] = [];
    for (let q = Math.max(0, first); q <= last && q * view.tileSeconds < duration; q++) {
      if (this.tiles.has(q)) continue;
      const canvas = this.drawTile(q, view.tileSeconds);
      this.tiles.set(q, canvas);
      made.push(canvas);
    }
    return made;
  }

  private drawTile(q: number, tileSeconds: number): HTMLCanvasElement {
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(TILE_PX * this.pixelRatio);
    canvas.height = this.canvasHeight;
    canvas.style.left = `${q * TILE_PX}px`;
    canvas.style.width = `${TILE_PX}px`;
    const drawing = canvas.getContext('2d');
    if (drawing)
      drawScopeTile(
        drawing,
        this.options.analysis,
        q * tileSeconds,
        tileSeconds / canvas.width,
        canvas.width,
        canvas.height,
      );
    this.options.tiles.append(canvas);
    return canvas;
  }

  /** Puts `position` at the row's centre, on a whole device pixel. */
  private move(position: number, view: ScopeView): void {
    const ratio = window.devicePixelRatio || 1;
    const shift =
      Math.round((this.options.width / 2 - view.liveScale * position * view.scale) * ratio) / ratio;
    const transform = `translateX(${shift}px) scaleX(${view.liveScale})`;
    if (transform === this.transform) return;
    this.transform = transform;
    this.options.layer.style.transform = transform;
  }

  private writeTime(pageTime: number, position: number, playing: boolean): void {
    const element = this.options.timeText;
    if (!element || (playing && pageTime - this.lastTextTime < TIME_TEXT_MS)) return;
    this.lastTextTime = pageTime;
    const text = timeText(position, this.options.analysis.duration ?? 0);
    if (element.textContent !== text) element.textContent = text;
  }
}

/** "01:05 / 04:30": the position and the duration. */
export const timeText = (position: number, duration: number) =>
  `${formatClock(position)} / ${formatClock(duration)}`;
