// One deck's transport: the loaded track, its signal chain and keylock player, the
// position model (a base position, a start clock and a rate, never a query to the audio
// engine), play, pause and cue, tempo, volume, equaliser and the bar-one shift, and the
// snapshot it publishes. The deck component renders it; tests drive it with a fake clock.
import { writeItem } from '../storage/pageStorage';
import { recordRecentPlay } from '../library/recentPlays';
import { cleanTrackName } from '../library/trackName';
import { barOneStorageKey } from '../analysis/barOne';
import { nearestIndex } from '../analysis/trackAnalysis';
import { shiftBarOne } from './beatGrid';
import { settleRate } from './beatMoves';
import { DeckMoves } from './deckMoves';
import { createDeckChain, dbToGain, type DeckChain, type EqBand } from './deckChain';
import { foldIntoLoop, isGridReady, isRedundantSnapshot, SNAPSHOT_DRIFT } from './deckSnapshot';
import { snapshotPositionAt } from './deckSnapshot';
import type { DeckEq, DeckLoop, DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT, EMPTY_TRACK } from './deckTypes';
import { createKeylockPlayer, type KeylockPlayer } from './keylock/KeylockPlayer';
import type { KeylockVoice } from './keylock/KeylockVoice';
import { isWhole, type DecodedTrack, type TrackShape } from '../bridge/decodeTrack';

/** A deck's audio context: the console's, or an OfflineAudioContext for checks. */
export type DeckContext = BaseAudioContext & { resume?(): Promise<void> };

/** What a native decode hands the deck beside its buffer (bridge/decodeTrack.ts). */
export type DeckDecode = Pick<DecodedTrack, 'channels' | 'filled'>;

/** A running voice of the keylock player, or a plain buffer source without it. */
export type DeckSource = AudioBufferSourceNode | KeylockVoice;

export type CreatePlayer = (context: DeckContext, destination: AudioNode) => Promise<KeylockPlayer>;

/** Tempo changes keep the rate within ±25 %. */
export const MIN_RATE = 0.75;
export const MAX_RATE = 1.25;
/** Time constants (s) of the rate, volume and auto-gain glides. */
const RATE_GLIDE = 0.04;
const VOLUME_GLIDE = 0.012;
const TRIM_GLIDE = 0.05;
/** A start offset stays this far (s) before the track's end, so the source has a frame to play. */
const END_MARGIN = 0.001;
/** Lead (s) of an in-phase start, time for the start to reach the audio thread. */
const IN_PHASE_LEAD = 0.04;
/** Ratios of tempo factors closer to 1 than this leave the rate alone. */
const SAME_FACTOR = 0.00001;
/** The panel is refreshed at most this often while playing (ms). */
export const REFRESH_MS = 100;
const EQ_LIMIT = 12;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const ZERO_EQ: DeckEq = Object.freeze({ low: 0, mid: 0, high: 0 });

/** The nudge of the deck's beat moves; pause, cue and load end it early. */
interface Nudge {
  savedRate: number | null;
  bend: number;
  direction: number;
  lastPress: number;
  timer: ReturnType<typeof setTimeout> | null;
}

export class DeckEngine {
  context: DeckContext | null = null;
  destination: AudioNode | null = null;
  chain: DeckChain | null = null;
  player: KeylockPlayer | null = null;
  /** The loaded track: its shape while the page's buffer fills, then the buffer itself. */
  buffer: TrackShape | null = null;
  /** While the page's buffer is still filled: resolves when it is whole. */
  private bufferFilled: Promise<unknown> | null = null;
  source: DeckSource | null = null;
  /** The current source is a keylock voice. */
  keylock = false;

  playing = false;
  /** Track seconds at `startClock`. */
  basePosition = 0;
  /** Audio-context seconds when the current run started (or will start). */
  startClock = 0;
  /** Playback rate, including a nudge bend in progress. */
  rate = 1;
  /** The rate without nudge bends, as published. */
  rateDisplay = 1;
  /** The position last shown, refreshed while playing. */
  positionDisplay = 0;
  loop: DeckLoop | null = null;
  loopSize = 1;
  jumpSize = 1;
  cuePoint = 0;
  cueHeld = false;
  synced = false;
  /** The last tempo factor seen: a new factor changes the rate by its ratio to this one. */
  tempoBaseline = 1;
  nudge: Nudge = { savedRate: null, bend: 0, direction: 0, lastPress: 0, timer: null };

  track = EMPTY_TRACK;
  /** The loaded file's name, for per-track storage. */
  trackFile = '';
  analysis: TrackAnalysis | null = null;
  status = 'IDLE';
  eq: DeckEq = ZERO_EQ;
  /** dB from the loudness match; null counts as 0 dB. */
  autoGain: number | null = null;
  volume = 100;

  /** The other deck's last snapshot, for in-phase starts. */
  syncTarget: DeckSnapshot = EMPTY_SNAPSHOT;
  /** Receives each snapshot worth publishing. */
  onScope: (snapshot: DeckSnapshot) => void = () => undefined;
  /** The panel's display signature at a position: a change repaints it. */
  displaySignature: (position: number) => string = () => '';
  published: DeckSnapshot | null = null;
  /** Loops, beat jumps, nudge and sync. */
  readonly moves = new DeckMoves(this);

  private version = 0;
  /** Counts every change but the position display's refresh (the panel's still parts). */
  stateVersion = 0;
  private readonly listeners = new Set<() => void>();
  private lastInputs: unknown[] | null = null;
  private lastRefresh = -Infinity;
  private lastSignature = '';
  private loadSerial = 0;

  constructor(private readonly createPlayer: CreatePlayer = createKeylockPlayer) {}

  // ---- change notification -------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getVersion = (): number => this.version;

  /**
   * Ends every operation: republishes the snapshot if needed and tells the panel. Only
   * the refresh loop passes `positionOnly`: then the panel's still parts stay as they are.
   */
  commit(positionOnly = false): void {
    this.version += 1;
    if (!positionOnly) this.stateVersion += 1;
    this.publish();
    for (const listener of [...this.listeners]) listener();
  }

  /** The audio context's time (0 without a context). */
  now(): number {
    return this.context ? this.context.currentTime : 0;
  }

  get duration(): number {
    return this.buffer ? this.buffer.duration : 0;
  }

  // ---- snapshot ------------------------------------------------------------------------

  snapshot(): DeckSnapshot {
    // One reading of the clock: it can move on between two reads in the same task.
    const clock = this.now();
    return {
      track: this.track,
      time: this.playing ? this.position(clock) : this.positionDisplay,
      clock,
      rate: this.rateDisplay,
      playing: this.playing,
      loop: this.loop,
      cue: this.cuePoint,
      eq: this.eq,
      synced: this.synced,
      analysis: this.analysis,
      gridReady: isGridReady(this.analysis, this.status),
    };
  }

  /** Publishes when something a reader sees changed, unless the last snapshot still holds. */
  private publish(): void {
    const inputs = [
      this.analysis,
      this.status,
      this.context,
      this.loop,
      this.loopSize,
      this.playing,
      this.rateDisplay,
      this.synced,
      this.positionDisplay,
      this.track,
      this.eq,
      this.cuePoint,
    ];
    const last = this.lastInputs;
    if (last && inputs.every((value, i) => Object.is(value, last[i]))) return;
    this.lastInputs = inputs;
    const snapshot = this.snapshot();
    if (isRedundantSnapshot(this.published, snapshot)) return;
    this.published = snapshot;
    this.onScope(snapshot);
  }

  /**
   * The refresh loop's step (page time in ms): at most every 100 ms while playing, the
   * display follows the position when the published snapshot no longer predicts it, or
   * when the panel would show something else.
   */
  tick(pageTime: number): void {
    if (!this.playing || pageTime - this.lastRefresh < REFRESH_MS) return;
    this.lastRefresh = pageTime;
    const now = this.now();
    const position = this.position(now);
    const last = this.published;
    const drifted =
      !last ||
      !last.playing ||
      Math.abs(snapshotPositionAt(last, now) - position) >= SNAPSHOT_DRIFT;
    const signature = this.displaySignature(position);
    if (!drifted && signature === this.lastSignature) return;
    this.lastSignature = signature;
    this.positionDisplay = position;
    this.commit(true);
  }

  // ---- audio path ----------------------------------------------------------------------

  /** Builds the chain for a new context or destination; null for either tears it down. */
  attach(context: DeckContext | null, destination: AudioNode | null): void {
    if (context === this.context && destination === this.destination) return;
    this.teardown();
    this.context = context;
    this.destination = destination;
    if (context && destination) {
      const chain = createDeckChain(context, destination, {
        eq: this.eq,
        trimDb: this.autoGain ?? 0,
        volume: this.volume,
      });
      this.chain = chain;
      this.createPlayer(context, chain.low).then(
        (player) => {
          if (this.chain !== chain) {
            player.dispose();
            return;
          }
          this.player = player;
          // A player made after the load has no planar copy of its own: it copies the
          // page's buffer, once that is whole.
          const hand = () => {
            const buffer = this.buffer;
            if (this.player === player && buffer && isWhole(buffer)) player.setBuffer(buffer);
          };
          if (this.bufferFilled) void this.bufferFilled.then(hand);
          else hand();
        },
        // Without the worklet the deck plays plain buffer sources (pitch follows the rate).
        (error: unknown) => console.warn('Keylock unavailable, playing without it', error),
      );
    }
    this.commit();
  }

  /** Stops the deck where it is and releases the chain and the player. */
  private teardown(): void {
    if (this.playing) {
      this.basePosition = this.position();
      this.positionDisplay = this.basePosition;
    }
    this.stopSource();
    this.playing = false;
    this.player?.dispose();
    this.player = null;
    this.chain?.dispose();
    this.chain = null;
  }

  /** The deck leaves the page. */
  dispose(): void {
    this.clearNudgeTimer();
    this.teardown();
    this.context = null;
    this.destination = null;
  }

  /** Stops the current source at `when` without its end handler; a failing stop is ignored. */
  private stopSource(when = 0): void {
    const source = this.source;
    if (!source) return;
    source.onended = null;
    try {
      source.stop(when);
    } catch {
      // never started, or already stopped
    }
    this.source = null;
  }

  // ---- position and transport --------------------------------------------------------

  /** Track position (s) at audio time `now`. */
  position(now = this.now()): number {
    if (!this.context || !this.buffer) return 0;
    const elapsed = this.playing ? Math.max(0, now - this.startClock) * this.rate : 0;
    return Math.min(foldIntoLoop(this.basePosition + elapsed, this.loop), this.duration);
  }

  /**
   * When the current run starts: its start clock while a scheduled start (a sync, an
   * in-phase start) is still ahead, else now.
   */
  runStart(now = this.now()): number {
    return this.playing ? Math.max(now, this.startClock) : now;
  }

  /**
   * Starts the position model's run afresh where the deck is, before a change of rate or
   * loop; a start still ahead stays where it is, so the model keeps to the audio.
   */
  rebase(now = this.now()): void {
    const at = this.runStart(now);
    this.basePosition = this.position(at);
    this.startClock = at;
  }

  /** (Re)starts playback from `offset` at audio time `when` (now when earlier). */
  startSource(offset: number, loop: DeckLoop | null = this.loop, when = this.now()): void {
    const { context, buffer, chain } = this;
    if (!context || !buffer || !chain) return;
    const useKeylock = this.player !== null && this.player.loaded === buffer;
    // Plain playback needs the page's samples: until they are in, the deck stays stopped.
    const whole = isWhole(buffer) ? buffer : null;
    if (!useKeylock && !whole) return;
    const startAt = Math.max(context.currentTime, when);
    this.stopSource(startAt);
    let source: DeckSource;
    if (useKeylock) {
      source = this.player!.voice();
    } else {
      const plain = context.createBufferSource();
      plain.buffer = whole;
      plain.connect(chain.low);
      source = plain;
    }
    this.keylock = useKeylock;
    source.playbackRate.value = this.rate;
    if (loop) {
      source.loopStart = loop.start;
      source.loopEnd = loop.end;
      source.loop = true;
    }
    // A start planned for a moment the page reached late (a busy main thread) begins where
    // the track would be by then, so a synced or in-phase start keeps its phase.
    const late = (startAt - when) * this.rate;
    const planned = late > 0 ? offset + late : offset;
    const from = clamp(
      loop ? foldIntoLoop(planned, loop) : planned,
      0,
      buffer.duration - END_MARGIN,
    );
    this.basePosition = from;
    this.startClock = startAt;
    source.onended = () => {
      if (this.source !== source || source.loop) return;
      // The end of the track: back to the start, the cue point stays.
      this.source = null;
      this.playing = false;
      this.basePosition = 0;
      this.positionDisplay = 0;
      this.commit();
    };
    this.source = source;
    source.start(startAt, from);
    if (!this.playing) recordRecentPlay(this.track);
    this.playing = true;
  }

  /** Stops where the deck is. */
  pause(): void {
    this.basePosition = this.position();
    this.endNudge();
    this.playing = false;
    this.stopSource();
    this.positionDisplay = this.basePosition;
  }

  /** The play button, and the play key when the cue is not held. */
  togglePlay(): void {
    if (!this.buffer) return;
    this.context?.resume?.().catch(() => undefined);
    if (this.playing) this.pause();
    else if (this.canStartInPhase()) this.startInPhase();
    else this.startSource(this.basePosition);
    this.commit();
  }

  /** The play key: during a cue preview it only lets go of the cue, so playing goes on. */
  playKey(): void {
    if (!this.buffer) return;
    if (this.cueHeld) {
      this.cueHeld = false;
      this.commit();
      return;
    }
    this.togglePlay();
  }

  cueDown(): void {
    if (!this.buffer) return;
    this.endNudge();
    if (this.playing) {
      // Jump back to the cue point and preview from it while the key is held.
      this.stopSource();
      this.playing = false;
      this.basePosition = this.cuePoint;
    } else {
      this.cuePoint = this.position();
    }
    this.positionDisplay = this.cuePoint;
    this.cueHeld = true;
    this.startSource(this.cuePoint);
    this.commit();
  }

  cueUp(): void {
    if (!this.cueHeld) return;
    this.cueHeld = false;
    this.playing = false;
    this.stopSource();
    this.basePosition = this.cuePoint;
    this.positionDisplay = this.cuePoint;
    this.commit();
  }

  private canStartInPhase(): boolean {
    const other = this.syncTarget;
    return (
      this.synced &&
      (this.analysis?.bpm ?? 0) > 0 &&
      other.playing &&
      (other.analysis?.bpm ?? 0) > 0
    );
  }

  /** Starts at the same phase of its nearest beat as the other deck is of its own. */
  private startInPhase(): void {
    const other = this.syncTarget;
    const t0 = this.now() + IN_PHASE_LEAD;
    const otherPosition = other.time + Math.max(0, t0 - other.clock) * other.rate;
    const otherBeat = 60 / other.analysis!.bpm;
    const phase = (otherPosition - nearestBeat(other.analysis!, otherPosition)) / otherBeat;
    const beat = 60 / this.analysis!.bpm;
    const inPhase = nearestBeat(this.analysis!, this.basePosition) + phase * beat;
    // Before the track's start the same place a beat on keeps the phase; 0 would not.
    const start = clamp(inPhase < 0 ? inPhase + beat : inPhase, 0, this.duration - END_MARGIN);
    this.positionDisplay = start;
    this.startSource(start, this.loop, t0);
  }

  // ---- tempo, sync link, volume, gain, equaliser --------------------------------------

  /** A new tempo factor from the console scales the rate by its ratio to the last one. */
  applyTempoFactor(factor: number): void {
    const ratio = factor / this.tempoBaseline;
    this.tempoBaseline = factor;
    if (!this.buffer || !(Math.abs(ratio - 1) >= SAME_FACTOR)) return;
    const now = this.now();
    this.rebase(now);
    // A bend in progress keeps bending around the new rate, and returns to it when it ends.
    const bent = this.nudge.savedRate !== null;
    const rate = settleRate(
      clamp((bent ? this.nudge.savedRate! : this.rate) * ratio, MIN_RATE, MAX_RATE),
    );
    if (bent) this.nudge.savedRate = rate;
    this.rate = this.bentRate(rate);
    this.rateDisplay = rate;
    this.source?.playbackRate.setTargetAtTime(this.rate, now, RATE_GLIDE);
    this.commit();
  }

  /** A load into either deck ends sync. */
  unlink(): void {
    if (!this.synced) return;
    this.synced = false;
    this.commit();
  }

  setVolume(volume: number): void {
    this.volume = volume;
    this.chain?.output.gain.setTargetAtTime(volume / 100, this.now(), VOLUME_GLIDE);
  }

  setAutoGain(db: number | null): void {
    this.autoGain = db;
    this.chain?.trim.gain.setTargetAtTime(dbToGain(db ?? 0), this.now(), TRIM_GLIDE);
    this.commit();
  }

  eqSet(band: EqBand, db: number): void {
    const value = clamp(db, -EQ_LIMIT, EQ_LIMIT);
    this.eq = { ...this.eq, [band]: value };
    if (this.chain) this.chain[band].gain.value = value;
    this.commit();
  }

  eqStep(band: EqBand, step: 1 | -1): void {
    this.eqSet(band, this.eq[band] + step);
  }

  eqReset(): void {
    this.eq = ZERO_EQ;
    if (this.chain)
      for (const band of ['low', 'mid', 'high'] as const) this.chain[band].gain.value = 0;
    this.commit();
  }

  /** Moves bar one a beat along the beat list and keeps it for the track. */
  shiftBarOne(direction: 1 | -1): void {
    if (!this.analysis) return;
    const shifted = shiftBarOne(this.analysis, direction);
    if (!shifted) return;
    this.analysis = shifted.analysis;
    if (this.trackFile) {
      try {
        writeItem(barOneStorageKey(this.trackFile), String(shifted.barOne));
      } catch {
        // Storage unavailable: the shift holds until the next load.
      }
    }
    this.status = `BAR 1 ${direction < 0 ? '◀' : '▶'} ONE BEAT`;
    this.commit();
  }

  setAnalysis(analysis: TrackAnalysis | null, status?: string): void {
    this.analysis = analysis;
    if (status !== undefined) this.status = status;
    this.commit();
  }

  // ---- nudge (ended early by pause, cue and load) -----------------------------------

  clearNudgeTimer(): void {
    if (this.nudge.timer !== null) clearTimeout(this.nudge.timer);
    this.nudge.timer = null;
  }

  /** `rate` bent by the nudge in progress, if any. */
  bentRate(rate: number): number {
    const { savedRate, direction, bend } = this.nudge;
    return savedRate === null ? rate : rate * (1 + direction * bend);
  }

  /** Cancels a nudge: the rate returns to where it was before the bend. */
  endNudge(): void {
    this.clearNudgeTimer();
    if (this.nudge.savedRate !== null) {
      this.rate = this.nudge.savedRate;
      if (this.source) this.source.playbackRate.value = this.rate;
    }
    this.nudge = { savedRate: null, bend: 0, direction: 0, lastPress: 0, timer: null };
  }

  // ---- loading -------------------------------------------------------------------------

  /**
   * Starts a load of `fileName`: refused (null) while playing or without a context.
   * Otherwise the deck is reset to the new track's name and "DECODING", and the number
   * returned identifies this load, so a slower earlier load cannot land over it.
   */
  beginLoad(fileName: string, tempoFactor: number): number | null {
    if (this.playing || !this.context) return null;
    this.pause();
    this.buffer = null;
    this.bufferFilled = null;
    // Its arrays come back for this load's decode to fill.
    this.player?.unload();
    this.loop = null;
    this.synced = false;
    this.cueHeld = false;
    this.basePosition = 0;
    this.positionDisplay = 0;
    this.cuePoint = 0;
    this.rate = 1;
    this.rateDisplay = 1;
    this.tempoBaseline = tempoFactor;
    this.track = cleanTrackName(fileName).toUpperCase();
    this.trackFile = '';
    this.analysis = null;
    this.status = 'DECODING';
    this.loadSerial += 1;
    this.commit();
    return this.loadSerial;
  }

  /** Ends the running load's analysis: its later answers are ignored, the track stays. */
  supersedeLoad(): void {
    this.loadSerial += 1;
  }

  /** Whether `load` is still the deck's latest load. */
  isCurrentLoad(load: number): boolean {
    return load === this.loadSerial;
  }

  /**
   * The decoded track of load `load`: the page's buffer, or its shape while the buffer
   * fills. The keylock player takes the decode's own planar copies when there are some;
   * a player made while the buffer fills gets the buffer once it is whole.
   */
  setBuffer(load: number, track: TrackShape, fileName: string, decoded?: DeckDecode): void {
    if (!this.isCurrentLoad(load)) return;
    this.buffer = track;
    this.trackFile = fileName;
    this.player?.setBuffer(track, decoded?.channels);
    const filled = isWhole(track) ? null : (decoded?.filled ?? null);
    this.bufferFilled = filled;
    // Once whole, the buffer takes the shape's place, for the player too: what it plays is
    // the same track.
    void filled?.then(
      (buffer) => {
        if (this.buffer !== track) return;
        this.buffer = buffer;
        this.bufferFilled = null;
        if (this.player?.loaded === track) this.player.loaded = buffer;
      },
      () => undefined,
    );
    this.commit();
  }

  setStatus(load: number, status: string): void {
    if (!this.isCurrentLoad(load)) return;
    this.status = status;
    this.commit();
  }
}

/** The beat nearest `time`: from the beat list (the earlier on ties), else the regular grid. */
function nearestBeat(analysis: TrackAnalysis, time: number): number {
  if (analysis.beats?.length) return analysis.beats[nearestIndex(analysis.beats, time)];
  const beat = 60 / analysis.bpm;
  return analysis.downbeat + Math.round((time - analysis.downbeat) / beat) * beat;
}
