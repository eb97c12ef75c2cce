import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeWorker, installFakeWorker, postedWorker } from '../analysis/fakeWorker';
import { trackLoudness } from '../analysis/loudness';
import { analyzeFast } from '../analysis/quickAnalysis';
import type { TrackAnalysis } from '../analysis/trackAnalysis';
import { isWhole, type TrackShape } from '../bridge/decodeTrack';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { AnalysisResult } from '../bridge/types';
import type { TrackAnalysis as DeckAnalysis } from './deckTypes';
import { fillStorage } from '../storage/fillStorage';
import { resetPageStorage } from '../storage/pageStorage';
import { lookupTrackBpm } from '../analysis/trackStore';
import { dropEarlyDecode, startEarlyDecode } from './earlyDecode';
import { loadTrack, type LoadingDeck } from './loadTrack';

vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => null) }));
vi.mock('../analysis/quickAnalysis', () => ({ analyzeFast: vi.fn() }));
vi.mock('../analysis/loudness', async (original) => ({
  ...(await original<typeof import('../analysis/loudness')>()),
  trackLoudness: vi.fn(async () => null),
}));

const RATE = 44100;
const SECONDS = 2;

/** The deck engine's load bookkeeping, recording every status it shows. */
class FakeDeck implements LoadingDeck {
  context = {
    sampleRate: RATE,
    createBuffer: (channels: number, frames: number, sampleRate: number) =>
      pcm(channels, frames, sampleRate),
    decodeAudioData: vi.fn(async () => pcm(2, RATE * SECONDS, RATE)),
  } as unknown as BaseAudioContext;
  analysis: DeckAnalysis | null = null;
  /** A keylock player, as the console's decks have: it plays from the decode's own copy. */
  player: object | null = {};
  /** What the deck was given to play: the page's buffer or the track's shape. */
  track: TrackShape | null = null;
  trackFile = '';
  status = 'IDLE';
  statuses: string[] = [];
  trims: (number | null)[] = [];
  private serial = 0;

  beginLoad() {
    this.analysis = null;
    this.trackFile = '';
    this.show('DECODING');
    return ++this.serial;
  }
  isCurrentLoad(load: number) {
    return load === this.serial;
  }
  setBuffer(load: number, track: TrackShape, fileName: string) {
    if (!this.isCurrentLoad(load)) return;
    this.track = track;
    this.trackFile = fileName;
  }
  setStatus(load: number, status: string) {
    if (this.isCurrentLoad(load)) this.show(status);
  }
  setAnalysis(analysis: DeckAnalysis | null, status?: string) {
    this.analysis = analysis;
    if (status !== undefined) this.show(status);
  }
  setAutoGain(db: number | null) {
    this.trims.push(db);
  }
  private show(status: string) {
    this.status = status;
    this.statuses.push(status);
  }
  get full() {
    return this.analysis as TrackAnalysis;
  }
}

function pcm(channels: number, frames: number, sampleRate: number) {
  const data = Array.from({ length: channels }, () => new Float32Array(frames));
  return {
    numberOfChannels: channels,
    length: frames,
    sampleRate,
    duration: frames / sampleRate,
    getChannelData: (c: number) => data[c],
  } as unknown as AudioBuffer;
}

/** A `decode_track` answer: the header, then silence. */
function decoded(frames = RATE * SECONDS) {
  const bytes = new ArrayBuffer(12 + frames * 8);
  const header = new DataView(bytes);
  header.setUint32(0, 2, true);
  header.setUint32(4, frames, true);
  header.setUint32(8, RATE, true);
  return bytes;
}

const QUICK: TrackAnalysis = {
  bpm: 127.9,
  duration: SECONDS,
  peak: 0.5,
  energy: 'HIGH',
  waveform: [0.1, 0.5],
  bands: { low: [0.1, 0.2], mid: [0.1, 0.2], high: [0.1, 0.2] },
  transients: [0.25],
  confidence: 60,
  downbeat: 0.12,
  engine: 'FAST',
};

const native = (overrides: Partial<AnalysisResult> = {}): AnalysisResult =>
  ({
    bpm: 124,
    anchor: 0.5,
    barPhase: 0,
    durationSeconds: SECONDS,
    confidence: { grid_fit: 0.95, tempo_drift_bpm: 0.01, bar_margin: 0.874 },
    ...overrides,
  }) as AnalysisResult;

const SOURCE = { crateName: 'House', track: 'a.mp3' };
const crateFile = (name = 'a.mp3') => new File([new Uint8Array(4)], name, { lastModified: 0 });
const CACHE_KEY = 'corvalane-essentia:v6-multiband-bars:a.mp3:4:0';
const GRID = {
  bpm: 126.04,
  beats: [0.3, 0.776, 1.252, 1.728],
  downbeats: [0.3],
  kickConfidence: 0.81,
  barConfidence: 0.456,
  gridOffset: 0.01,
};

/** Lets a held answer go: resolves the promise a command or the quick analysis is waiting on. */
function held<T>() {
  let release: (value: T) => void = () => undefined;
  const promise = new Promise<T>((resolve) => (release = resolve));
  return { promise, release };
}

const settle = () => vi.advanceTimersByTimeAsync(50);

/** A whole load: its paint pause passes on the fake clock. */
async function load(deck: FakeDeck, file: File, source?: typeof SOURCE) {
  const loading = loadTrack(deck, file, source, 1);
  await settle();
  await loading;
}

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  vi.clearAllMocks();
  localStorage.clear();
  installFakeWorker();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.mocked(analyzeFast).mockResolvedValue(QUICK);
  channel = mockCommandChannel({ decode_track: decoded(), analyze_beats: native() });
});
afterEach(() => vi.useRealTimers());

describe('a crate track with a native grid', () => {
  it('shows the cached native grid with the audio, and the overview joins it', async () => {
    const deck = new FakeDeck();
    const quick = held<TrackAnalysis>();
    vi.mocked(analyzeFast).mockReturnValue(quick.promise);
    const loading = loadTrack(deck, crateFile(), SOURCE, 1);
    await settle();
    expect(deck.statuses).toEqual(['DECODING', 'METER LINE · BAR 87']);
    expect(deck.full.waveform).toEqual([]);
    quick.release(QUICK);
    await loading;
    expect(deck.statuses.at(-1)).toBe('METER LINE · BAR 87');
    expect(deck.full).toMatchObject({
      bpm: 124,
      engine: 'METER LINE',
      confidence: 99,
      downbeat: 0.5,
      waveform: QUICK.waveform,
      barConfidence: 0.874,
    });
    expect(channel.argsOf('analyze_beats')).toEqual([{ ...SOURCE, priority: true }]);
    expect(localStorage.getItem('corvalane-track-bpm:a.mp3')).toBe('124');
    expect(localStorage.getItem('corvalane-track-bpm-engine:a.mp3')).toBe('METER_LINE');
  });

  it('goes through the quick grid while the native analysis runs', async () => {
    const deck = new FakeDeck();
    const analysis = held<AnalysisResult>();
    channel.answer('analyze_beats', () => analysis.promise);
    const loading = loadTrack(deck, crateFile(), SOURCE, 1);
    await settle();
    expect(deck.statuses).toEqual(['DECODING', 'FAST GRID', 'METER LINE ANALYZING']);
    expect(deck.full.engine).toBe('FAST');
    analysis.release(native({ confidence: { ...native().confidence, bar_margin: 0.3 } }));
    await loading;
    expect(deck.statuses.at(-1)).toBe('METER LINE · BAR 30');
    expect(deck.full).toMatchObject({ engine: 'METER LINE', waveform: QUICK.waveform });
  });

  it('drops the native grid of a load that a later load superseded', async () => {
    const deck = new FakeDeck();
    const first = held<AnalysisResult>();
    channel.answer('analyze_beats', ({ track }: Record<string, unknown>) =>
      track === 'a.mp3' ? first.promise : native({ bpm: 90 }),
    );
    const loading = loadTrack(deck, crateFile(), SOURCE, 1);
    await settle();
    await load(deck, crateFile('b.mp3'), { crateName: 'House', track: 'b.mp3' });
    first.release(native({ bpm: 150 }));
    await loading;
    await settle();
    expect([deck.full.bpm, deck.status]).toEqual([90, 'METER LINE · BAR 87']);
    expect(localStorage.getItem('corvalane-track-bpm:a.mp3')).toBeNull();
  });
});

describe('falling back to the worker', () => {
  it('shows a stored worker grid when the native grid fits badly', async () => {
    channel.answer(
      'analyze_beats',
      native({ confidence: { ...native().confidence, grid_fit: 0.4 } }),
    );
    localStorage.setItem(CACHE_KEY, JSON.stringify(GRID));
    const deck = new FakeDeck();
    await load(deck, crateFile(), SOURCE);
    expect(deck.status).toBe('KICK 81 · BAR 46 · CACHED');
    expect(deck.full).toMatchObject({
      engine: 'ESSENTIA',
      bpm: 126,
      downbeat: 0.3,
      confidence: 99,
    });
    expect(localStorage.getItem('corvalane-track-bpm-engine:a.mp3')).toBe('ESSENTIA');
    expect(FakeWorker.created).toHaveLength(0);
  });

  // A stored grid the deck cannot use is removed with the track's tempo and engine, and the
  // worker runs: a tempo out of range, no beats, or a value that is not JSON at all.
  it.each([
    ['a tempo of 230', JSON.stringify({ ...GRID, bpm: 230 })],
    ['no downbeats', JSON.stringify({ ...GRID, downbeats: [] })],
    ['text that is not JSON', '{"bpm": 126, "beats": ['],
  ])('removes a stored grid with %s and asks the worker', async (_, stored) => {
    channel.answer('analyze_beats', refuse('Meter Line analysis timed out'));
    localStorage.setItem(CACHE_KEY, stored);
    localStorage.setItem('corvalane-track-bpm:a.mp3', '126');
    localStorage.setItem('corvalane-track-bpm-engine:a.mp3', 'ESSENTIA');
    const deck = new FakeDeck();
    await load(deck, crateFile(), SOURCE);
    const worker = await postedWorker();
    expect(worker.posted[0].message).toMatchObject({ duration: SECONDS, referenceBpm: 127.9 });
    expect(
      [CACHE_KEY, 'corvalane-track-bpm:a.mp3', 'corvalane-track-bpm-engine:a.mp3'].map((key) =>
        localStorage.getItem(key),
      ),
    ).toEqual([null, null, null]);
    expect(deck.full.engine).toBe('FAST');
  });

  it('never asks the native side for a file without a crate, and shows and stores the worker grid', async () => {
    const deck = new FakeDeck();
    const file = new File([new Uint8Array(7)], 'loose.wav', { lastModified: 1234 });
    await load(deck, file);
    expect(channel.argsOf('analyze_beats')).toHaveLength(0);
    const worker = await postedWorker();
    worker.reply({ id: worker.lastId, status: 'essentia' });
    expect(deck.status).toBe('ESSENTIA ANALYZING');
    worker.reply({ id: worker.lastId, status: 'done', engine: 'ESSENTIA', ...GRID });
    expect(deck.status).toBe('KICK 81 · BAR 46');
    expect(deck.full).toMatchObject({ bpm: 126, engine: 'ESSENTIA', waveform: QUICK.waveform });
    expect(
      JSON.parse(localStorage.getItem('corvalane-essentia:v6-multiband-bars:loose.wav:7:1234')!),
    ).toEqual(GRID);
    expect(localStorage.getItem('corvalane-track-bpm:loose.wav')).toBe('126');
  });

  // Worker answers that end the wait with the quick grid in place.
  it.each([
    [
      'a tempo of 0',
      { status: 'done', bpm: 0, beats: [], downbeats: [] },
      'ESSENTIA BPM INVALID · FAST GRID',
    ],
    ['a tempo of 230', { status: 'done', ...GRID, bpm: 230 }, 'ESSENTIA BPM INVALID · FAST GRID'],
    [
      'a valid tempo and no beats',
      { status: 'done', ...GRID, beats: [], downbeats: [] },
      'ESSENTIA ERROR · NO BEAT GRID',
    ],
    [
      'an error behind the "Error:" prefix',
      { status: 'error', error: 'Error: Essentia could not establish a stable beat grid' },
      'ESSENTIA ERROR · ESSENTIA COULD NOT ESTABLISH A STABLE BEAT GRID',
    ],
    ['an empty error', { status: 'error', error: '' }, 'ESSENTIA ERROR · UNKNOWN'],
  ])('ends on %s', async (_, answer, status) => {
    const deck = new FakeDeck();
    await load(deck, crateFile('loose.wav'));
    const worker = await postedWorker();
    worker.reply({ id: worker.lastId, ...answer });
    expect(deck.status).toBe(status);
    expect(deck.full).toEqual(QUICK);
  });

  it('ignores the worker answer of a superseded load', async () => {
    const deck = new FakeDeck();
    await load(deck, crateFile('one.wav'));
    const worker = await postedWorker();
    const firstId = worker.lastId;
    await load(deck, crateFile('two.wav'));
    await vi.waitFor(() => expect(worker.posted).toHaveLength(2));
    worker.reply({ id: firstId, status: 'done', ...GRID });
    expect(deck.statuses.at(-1)).toBe('FAST GRID');
    // Nor may it land on a later load that found its grid without the worker.
    localStorage.setItem('corvalane-essentia:v6-multiband-bars:a.mp3:4:0', JSON.stringify(GRID));
    const secondId = worker.lastId;
    await load(deck, crateFile(), SOURCE);
    worker.reply({ id: secondId, status: 'done', ...GRID, bpm: 100 });
    expect([deck.status, deck.full.bpm]).toEqual(['METER LINE · BAR 87', 124]);
  });

  it('shows a worker that fails, and starts a fresh one for the next load', async () => {
    const deck = new FakeDeck();
    await load(deck, crateFile('one.wav'));
    const broken = await postedWorker();
    broken.fail();
    expect([deck.status, broken.terminated]).toEqual(['ESSENTIA UNAVAILABLE', true]);
    await load(deck, crateFile('two.wav'));
    const fresh = await postedWorker(2);
    fresh.reply({ id: fresh.lastId, status: 'done', ...GRID });
    expect(deck.status).toBe('KICK 81 · BAR 46');
  });
});

describe('decoding and loudness', () => {
  it.each([
    ['a keylock player takes the shape at once', {}, false],
    ["plain playback waits for the page's whole buffer", null, true],
  ])('%s', async (_, player, whole) => {
    const deck = new FakeDeck();
    deck.player = player;
    await load(deck, crateFile(), SOURCE);
    expect(deck.track?.duration).toBe(SECONDS);
    expect(isWhole(deck.track!)).toBe(whole);
  });

  it('falls back to the page decoder, and shows ANALYSIS FAILED when that fails too', async () => {
    channel.answer('decode_track', refuse('no decodable audio'));
    const deck = new FakeDeck();
    vi.mocked(deck.context.decodeAudioData).mockRejectedValueOnce(new Error('EncodingError'));
    await load(deck, crateFile(), SOURCE);
    expect(deck.statuses).toEqual(['DECODING', 'ANALYSIS FAILED']);
    expect(deck.analysis).toBeNull();
  });

  it('trims from the stored loudness at once, else when the measurement ends for the same track', async () => {
    localStorage.setItem('corvalane-track-lufs:a.mp3', '-8');
    const deck = new FakeDeck();
    await load(deck, crateFile(), SOURCE);
    expect(deck.trims).toEqual([-6]);

    const measured = held<number | null>();
    vi.mocked(trackLoudness).mockReturnValueOnce(measured.promise);
    deck.trims = [];
    await load(deck, crateFile('quiet.wav'));
    measured.release(-20);
    await settle();
    expect(deck.trims).toEqual([null, 6]);

    const late = held<number | null>();
    vi.mocked(trackLoudness).mockReturnValueOnce(late.promise);
    deck.trims = [];
    await load(deck, crateFile('quiet.wav'));
    await load(deck, crateFile('other.wav'));
    late.release(-20);
    await settle();
    expect(deck.trims).toEqual([null, null]);
  });
});

describe('a load with the page storage full', () => {
  afterEach(() => {
    localStorage.clear();
    resetPageStorage();
  });

  // Each row: how the grid comes, and the status the load must end on.
  it.each([
    ['the native grid, before the audio', () => undefined, 'METER LINE · BAR 87'],
    [
      'the native grid, after the quick grid',
      () => channel.answer('analyze_beats', () => Promise.resolve(native())),
      'METER LINE · BAR 87',
    ],
  ])('ends with %s and keeps its tempo for the session', async (_, arrange, status) => {
    arrange();
    fillStorage();
    const deck = new FakeDeck();
    await load(deck, crateFile(), SOURCE);
    expect(deck.status).toBe(status);
    expect(lookupTrackBpm('a.mp3')).toBe(124);
  });
});

describe('a decode started with the load request', () => {
  it('is the one the load takes: the track is decoded once, from the request on', async () => {
    const deck = new FakeDeck();
    startEarlyDecode('A', deck.context, SOURCE);
    await settle();
    expect(channel.argsOf('decode_track')).toHaveLength(1);
    const loading = loadTrack(deck, crateFile(), SOURCE, 1);
    await settle();
    await loading;
    expect(channel.argsOf('decode_track')).toHaveLength(1);
    expect(deck.trackFile).toBe('a.mp3');
  });

  it.each([
    ['another track', { crateName: 'House', track: 'b.mp3' }, false],
    ['the same track, dropped with its request', SOURCE, true],
  ])('is not taken by a load of %s: that load decodes its own', async (_, early, drop) => {
    const deck = new FakeDeck();
    startEarlyDecode('A', deck.context, early);
    if (drop) dropEarlyDecode('A');
    const loading = loadTrack(deck, crateFile(), SOURCE, 1);
    await settle();
    await loading;
    expect(channel.argsOf('decode_track').at(-1)).toMatchObject(SOURCE);
    expect(channel.argsOf('decode_track')).toHaveLength(2);
    dropEarlyDecode('A');
  });
});
