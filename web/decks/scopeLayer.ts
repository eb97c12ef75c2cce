// What a scope row shows: tiles of the waveform (the grid's notches drawn into them) made
// off-screen around the play position and dropped behind it, copied each frame into the
// row's one canvas at the offset that keeps the position at the centre, with the loop and
// the cue point over them. Each tile is drawn once. Without a GPU the page is painted on
// the CPU, one repaint per changed element: moving a layer of tiles and marks made a
// repaint of each, and those merged into one covering most of the console; one canvas per
// row repaints just the row.
import type { LatencyContext } from '../analysis/outputLatency';
import { snapshotPosition } from './scopeClock';
import { drawGridNotches, drawScopeTile, type NotchColours } from './scopeDraw';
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
  /** The row's canvas, `width` CSS pixels wide. */
  view: HTMLCanvasElement;
  /** Receives the position and duration text. */
  timeText: HTMLElement | null;
  /** The grid's notches are drawn (a full grid is shown). */
  grid: boolean;
}

/** The theme's colours (tokens.css) as the row sees them. */
interface RowColours extends NotchColours {
  cue: string;
  loop: string;
  loopEdge: string;
}

function rowColours(element: HTMLElement): RowColours {
  const style = getComputedStyle(element);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    bar: read('--scope-grid-bar', '#e9edf2d9'),
    half: read('--scope-grid-faint', '#e9edf252'),
    cue: read('--scope-cue', '#ffd60a'),
    loop: read('--deck-soft', '#ffffff22'),
    loopEdge: read('--deck-color', '#ffffff'),
  };
}

/** What the row's canvas last showed: a frame that would show the same draws nothing. */
interface Shown {
  shift: number;
  stretch: number;
  cue: number;
  loop: string;
  tiles: number;
}

export class ScopeLayer {
  private readonly tiles = new Map<number, HTMLCanvasElement>();
  private readonly colours: RowColours;
  private readonly drawing: CanvasRenderingContext2D | null;
  private shown: Shown | null = null;
  private lastTextTime = -Infinity;
  /** Device pixels per CSS pixel of the row's canvas and of the tiles (at most 2). */
  private readonly ratio: number;
  private readonly tileRatio: number;

  constructor(private readonly options: ScopeLayerOptions) {
    const view = options.view;
    this.ratio = window.devicePixelRatio || 1;
    this.tileRatio = Math.min(MAX_PIXEL_RATIO, this.ratio);
    view.width = Math.max(1, Math.round(options.width * this.ratio));
    view.height = Math.max(1, Math.round(view.clientHeight * this.ratio));
    this.colours = rowColours(view);
    this.drawing = view.getContext('2d');
    // For the end-to-end checks, which cannot see into a canvas.
    view.dataset.grid = options.grid ? 'bars' : 'none';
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
    this.placeTiles(first, last, view, analysis.duration ?? 0);
    this.draw(position, view, snapshot);
    this.writeTime(pageTime, position, snapshot.playing);
    if (bench) {
      // Make the work finish inside the measurement: rasterise what was drawn.
      this.drawing?.getImageData(0, 0, 1, 1);
      bench.record(this.options.id, performance.now() - began, pageTime);
    }
  }

  /** Lets go of every tile. */
  dispose(): void {
    this.tiles.clear();
    this.shown = null;
  }

  /** Makes the missing tiles of first..last and drops those more than one outside. */
  private placeTiles(first: number, last: number, view: ScopeView, duration: number): void {
    for (const q of this.tiles.keys()) {
      if (q < first - 1 || q > last + 1) this.tiles.delete(q);
    }
    for (let q = Math.max(0, first); q <= last && q * view.tileSeconds < duration; q++) {
      if (!this.tiles.has(q)) this.tiles.set(q, this.drawTile(q, view.tileSeconds));
    }
  }

  private drawTile(q: number, tileSeconds: number): HTMLCanvasElement {
    const canvas = document.createElement('canvas');
    canvas.width = Math.round(TILE_PX * this.tileRatio);
    canvas.height = Math.max(1, this.options.view.height);
    canvas.dataset.tile = String(q);
    const drawing = canvas.getContext('2d');
    const secondsPerPixel = tileSeconds / canvas.width;
    if (drawing) {
      drawScopeTile(
        drawing,
        this.options.analysis,
        q * tileSeconds,
        secondsPerPixel,
        canvas.width,
        canvas.height,
      );
      if (this.options.grid)
        drawGridNotches(
          drawing,
          this.options.analysis,
          q * tileSeconds,
          secondsPerPixel,
          { width: canvas.width, height: canvas.height, lineWidth: Math.round(this.tileRatio) },
          this.colours,
        );
    }
    return canvas;
  }

  /**
   * Copies the tiles into the row's canvas with `position` at the centre, on a whole device
   * pixel, then the loop and the cue point over them; nothing when the row would not change.
   */
  private draw(position: number, view: ScopeView, snapshot: DeckSnapshot): void {
    const drawing = this.drawing;
    if (!drawing) return;
    const ratio = this.ratio;
    const stretch = view.liveScale;
    // Device pixels per track second as shown.
    const pixels = view.scale * stretch * ratio;
    const shift = Math.round((this.options.width / 2) * ratio - position * pixels);
    const loop = snapshot.loop ? `${snapshot.loop.start}:${snapshot.loop.end}` : '';
    const shown = this.shown;
    if (
      shown &&
      shown.shift === shift &&
      shown.stretch === stretch &&
      shown.cue === snapshot.cue &&
      shown.loop === loop &&
      shown.tiles === this.tiles.size
    )
      return;
    this.shown = { shift, stretch, cue: snapshot.cue, loop, tiles: this.tiles.size };
    const { width, height } = this.options.view;
    drawing.clearRect(0, 0, width, height);
    const tileWidth = view.tileSeconds * pixels;
    for (const [q, tile] of this.tiles) {
      const x = shift + q * tileWidth;
      if (x + tileWidth <= 0 || x >= width) continue;
      drawing.drawImage(tile, x, 0, tileWidth, height);
    }
    if (snapshot.loop) {
      const from = shift + snapshot.loop.start * pixels;
      const span = (snapshot.loop.end - snapshot.loop.start) * pixels;
      drawing.fillStyle = this.colours.loop;
      drawing.fillRect(from, 0, span, height);
      drawing.fillStyle = this.colours.loopEdge;
      drawing.fillRect(from, 0, ratio, height);
      drawing.fillRect(from + span - ratio, 0, ratio, height);
    }
    drawing.fillStyle = this.colours.cue;
    drawing.fillRect(shift + snapshot.cue * pixels - ratio, 0, 2 * ratio, height);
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
