// Loading a track onto a stopped deck: reset, decode, hand the audio to the player, start
// key and loudness in the background, show a quick grid, then the best full grid there is:
// the native analysis for crate tracks, else a worker grid from storage, else a fresh one.
//
// The native grid is asked for when the load starts, beside decoding: from the analysis
// cache it is there when the audio is, and it is shown at once, without waiting for the
// quick analysis, whose overview joins it when ready.
import { writeItem } from '../storage/pageStorage';
import { ensureTrackKey } from '../analysis/trackKey';
import { autoGainDb, storedLufs, trackLoudness } from '../analysis/loudness';
import { nativeBeatGrid } from '../analysis/nativeBeatGrid';
import { analyzeFast } from '../analysis/quickAnalysis';
import { toMono44k } from '../analysis/toMono44k';
import { workerGridCacheKey } from '../analysis/trackStore';
import { isValidBpm, type BeatGrid, type TrackAnalysis } from '../analysis/trackAnalysis';
import type { AnalysisReply } from '../analysis/workerProtocol';
import { decodeTrack, type DecodedTrack, type TrackShape } from '../bridge/decodeTrack';
import { takeEarlyDecode } from './earlyDecode';
import { errorText } from '../bridge/errorText';
import {
  bareAnalysis,
  nativeAnalysis,
  nativeStatus,
  overviewOf,
  storeEngine,
  storeTempo,
  takeCachedGrid,
  usableWorkerGrid,
  workerAnalysis,
  workerStatus,
} from './deckGrids';
import { nextRequest, postRhythmRequest } from './deckWorker';
import type { DeckDecode } from './DeckEngine';
import type { TrackAnalysis as DeckAnalysis, TrackSource } from './deckTypes';

/** What the sequence needs of a deck (the deck engine has it). */
export interface LoadingDeck {
  readonly context: BaseAudioContext | null;
  readonly analysis: DeckAnalysis | null;
  /** The loaded file's name, for per-track storage. */
  readonly trackFile: string;
  /** Resets the deck for `fileName` ("DECODING"); null while it plays or without a context. */
  beginLoad(fileName: string, tempoFactor: number): number | null;
  /** The keylock player, when the deck has one: it plays from its own copy of the samples. */
  readonly player: object | null;
  isCurrentLoad(load: number): boolean;
  setBuffer(load: number, track: TrackShape, fileName: string, decoded?: DeckDecode): void;
  setStatus(load: number, status: string): void;
  setAnalysis(analysis: DeckAnalysis | null, status?: string): void;
  setAutoGain(db: number | null): void;
}

/** Long enough for the reset ("DECODING") to be drawn before decoding takes the thread. */
const RESET_PAINT_MS = 30;
const LONGEST_WORKER_ERROR = 72;

type Outcome = { ok: true; grid: BeatGrid } | { ok: false; error: unknown };

const settle = (grid: Promise<BeatGrid>): Promise<Outcome> =>
  grid.then(
    (value) => ({ ok: true, grid: value }),
    (error: unknown) => ({ ok: false, error }),
  );

/**
 * Native decoding for crate tracks (the one started with the request, if any), falling
 * back to the web view's own decoder.
 */
async function decode(
  context: BaseAudioContext,
  file: File,
  source?: TrackSource,
): Promise<DecodedTrack> {
  if (source) {
    try {
      const early = takeEarlyDecode(source, context.sampleRate);
      return await (early ?? decodeTrack(context, source.crateName, source.track));
    } catch {
      // The page decodes the bytes itself, without a word.
    }
  }
  const buffer = await context.decodeAudioData(await file.arrayBuffer());
  return { shape: buffer, filled: Promise.resolve(buffer) };
}

/**
 * Loads `file` (with its crate `source` when it has one) onto `deck`. Does nothing while
 * the deck plays or has no context. Never rejects: failures show in the deck's status.
 */
export async function loadTrack(
  deck: LoadingDeck,
  file: File,
  source: TrackSource | undefined,
  tempoFactor: number,
): Promise<void> {
  const context = deck.context;
  const load = deck.beginLoad(file.name, tempoFactor);
  if (load === null || !context) {
    // A decode started with the request is let go of with it.
    if (source && context) takeEarlyDecode(source, context.sampleRate);
    return;
  }
  const name = file.name;
  const current = () => deck.isCurrentLoad(load);
  const show = (analysis: TrackAnalysis, status?: string) => {
    if (current()) deck.setAnalysis(analysis, status);
  };
  const native = source ? settle(nativeBeatGrid(source, 0, true)) : null;
  let quick: TrackAnalysis | null = null;
  let nativeShown = false;

  const showNative = (grid: BeatGrid, duration: number) => {
    if (nativeShown || !current()) return;
    nativeShown = true;
    storeTempo(name, grid.bpm);
    storeEngine(name, 'METER_LINE');
    show(nativeAnalysis(quick ?? bareAnalysis(duration), grid), nativeStatus(grid));
  };

  const failed = (error: unknown) => {
    console.warn(`Could not analyse ${name}`, error);
    deck.setStatus(load, 'ANALYSIS FAILED');
  };

  try {
    // The native decode starts at once; its answer is taken after the reset is drawn.
    const decoding = decode(context, file, source);
    decoding.catch(() => undefined);
    await new Promise((resolve) => setTimeout(resolve, RESET_PAINT_MS));
    const decoded = await decoding;
    if (!current()) return;
    // The keylock player plays from the decode's own copy of the samples; plain playback
    // from the page's buffer, which must be whole first.
    const track = deck.player ? decoded.shape : await decoded.filled;
    if (!current()) return;
    deck.setBuffer(load, track, name, decoded);

    const duration = decoded.shape.duration;
    // This early path runs beside the sequence, so it ends a failed load itself.
    native
      ?.then((outcome) => outcome.ok && showNative(outcome.grid, duration))
      .catch((error: unknown) => failed(error));
    // The analyses read the page's copy of the samples.
    const buffer = await decoded.filled;
    if (!current()) return;
    void ensureTrackKey(name, buffer);
    startAutoGain(deck, name, buffer);
    quick = await analyzeFast(buffer);
    if (!current()) return;
    if (nativeShown) {
      // The grid came first: the overview joins it, the grid and any bar-one shift stay.
      const shown = deck.analysis as TrackAnalysis | null;
      if (shown) show({ ...shown, ...overviewOf(quick) });
      return;
    }
    show(quick, 'FAST GRID');

    if (native) {
      deck.setStatus(load, 'METER LINE ANALYZING');
      const outcome = await native;
      if (!current() || nativeShown) return;
      if (outcome.ok) return showNative(outcome.grid, duration);
      console.warn('Meter Line unavailable, falling back to Essentia:', outcome.error);
    }

    const cacheKey = workerGridCacheKey(name, file.size, file.lastModified);
    const cached = takeCachedGrid(cacheKey, name);
    if (cached) {
      storeTempo(name, cached.bpm);
      storeEngine(name, 'ESSENTIA');
      show(workerAnalysis(quick, cached, name, true), `${workerStatus(cached)} · CACHED`);
      return;
    }
    await requestWorkerGrid(deck, load, name, buffer, quick, cacheKey);
  } catch (error) {
    failed(error);
  }
}

/** The trim from a stored loudness at once, else from a measurement when it ends. */
function startAutoGain(deck: LoadingDeck, name: string, buffer: AudioBuffer) {
  const lufs = storedLufs(name);
  if (lufs !== null) {
    deck.setAutoGain(autoGainDb(lufs));
    return;
  }
  deck.setAutoGain(null);
  void trackLoudness(name, buffer).then((measured) => {
    if (measured !== null && deck.trackFile === name) deck.setAutoGain(autoGainDb(measured));
  });
}

/** Posts the track to the deck's worker; its answer is shown when it comes. */
async function requestWorkerGrid(
  deck: LoadingDeck,
  load: number,
  name: string,
  buffer: AudioBuffer,
  quick: TrackAnalysis,
  cacheKey: string,
) {
  const id = nextRequest(deck);
  const status = (text: string) => deck.setStatus(load, text);
  // The quick grid stays, and so does its tempo in the library.
  const keepQuick = (text: string) => {
    storeTempo(name, quick.bpm);
    status(text);
  };
  const reply = (answer: AnalysisReply) => {
    if (!deck.isCurrentLoad(load)) return;
    if (answer.status === 'error') {
      console.warn('Beat worker:', answer.error);
      const text = errorText(answer.error ?? '')
        .slice(0, LONGEST_WORKER_ERROR)
        .toUpperCase();
      return status(`ESSENTIA ERROR · ${text || 'UNKNOWN'}`);
    }
    if (answer.status !== 'done') return status('ESSENTIA ANALYZING');
    const grid = usableWorkerGrid(answer);
    if (grid) {
      writeItem(cacheKey, JSON.stringify(grid));
      storeTempo(name, grid.bpm);
      storeEngine(name, 'ESSENTIA');
      const shown = deck.analysis as TrackAnalysis | null;
      if (shown) deck.setAnalysis(workerAnalysis(shown, grid, name, false));
      return status(workerStatus(grid));
    }
    const bpm = Number((answer as { bpm?: unknown }).bpm);
    // An answer without a usable tempo (0 among them) or without beats ends the wait.
    if (!isValidBpm(bpm)) return keepQuick('ESSENTIA BPM INVALID · FAST GRID');
    keepQuick('ESSENTIA ERROR · NO BEAT GRID');
  };
  const samples = await toMono44k(buffer);
  if (!deck.isCurrentLoad(load)) return;
  postRhythmRequest(
    deck,
    { id, samples, duration: buffer.duration, referenceBpm: quick.bpm },
    { reply, fail: () => deck.isCurrentLoad(load) && status('ESSENTIA UNAVAILABLE') },
  );
}
