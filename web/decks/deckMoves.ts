// A deck's beat moves on its transport: loops on the grid, beat jumps, the nudge (a short
// tempo bend while playing) and scrub (a small step while stopped), and sync to the other
// deck. All of them need a track and an analysis; a playing deck restarts its source
// wherever the playhead must move.
import {
  jumpLoop,
  jumpOnGrid,
  loopAt,
  NUDGE,
  REPEAT_MS,
  resizeLoop,
  SCRUB,
  stepSize,
  syncPlan,
  wrapIntoLoop,
} from './beatMoves';
import type { DeckEngine } from './DeckEngine';

/** The rate returns this long (ms) after the first press of a nudge, and after later ones. */
const FIRST_RESTORE_MS = 240;
const RESTORE_MS = 100;
/** Lead (s) of a sync: time for the restart to reach the audio thread. */
const SYNC_LEAD = 0.075;
/** A scrub stays this far (s) before the track's end. */
const END_MARGIN = 0.001;

export class DeckMoves {
  constructor(private readonly deck: DeckEngine) {}

  /** The analysis when a track is loaded and it has a tempo. */
  private grid() {
    const { buffer, analysis } = this.deck;
    return buffer && analysis && analysis.bpm > 0 ? analysis : null;
  }

  /** Releases an engaged loop where the playhead is, or engages one on the nearest beat. */
  toggleLoop(): void {
    const deck = this.deck;
    const analysis = this.grid();
    if (!analysis) return;
    if (deck.loop) {
      deck.rebase();
      deck.loop = null;
      if (deck.source) deck.source.loop = false;
    } else {
      const loop = loopAt(analysis, deck.position(), deck.loopSize, deck.duration);
      if (!loop) return;
      // The playhead is not moved: before the loop it plays into it, inside it loops.
      deck.loop = loop;
      if (deck.source) {
        deck.source.loopStart = loop.start;
        deck.source.loopEnd = loop.end;
        deck.source.loop = true;
      }
    }
    deck.commit();
  }

  /** A new loop size; an engaged loop keeps its start and takes the new length. */
  setLoopSize(bars: number): void {
    const deck = this.deck;
    deck.loopSize = bars;
    const analysis = this.grid();
    if (deck.loop && analysis) {
      const at = deck.runStart();
      const before = deck.position(at);
      const { loop, position } = resizeLoop(deck.loop, analysis, bars, deck.duration, before);
      deck.loop = loop;
      if (deck.playing && position !== before) {
        deck.startSource(position, loop, at);
      } else {
        deck.basePosition = position;
        deck.startClock = at;
        if (deck.source) {
          deck.source.loopStart = loop.start;
          deck.source.loopEnd = loop.end;
        }
      }
      deck.positionDisplay = position;
    }
    deck.commit();
  }

  stepLoopSize(step: 1 | -1): void {
    this.setLoopSize(stepSize(this.deck.loopSize, step));
  }

  setJumpSize(bars: number): void {
    this.deck.jumpSize = bars;
    this.deck.commit();
  }

  stepJumpSize(step: 1 | -1): void {
    this.setJumpSize(stepSize(this.deck.jumpSize, step));
  }

  /** Jumps the jump size along the grid, or moves an engaged loop with the playhead. */
  beatJump(direction: 1 | -1): void {
    const deck = this.deck;
    const analysis = this.grid();
    if (!analysis) return;
    const position = deck.position();
    if (deck.loop) {
      const moved = jumpLoop(
        deck.loop,
        analysis,
        position,
        deck.jumpSize,
        direction,
        deck.duration,
      );
      if (!moved) return;
      deck.loop = moved.loop;
      this.moveTo(moved.position);
    } else {
      const target = jumpOnGrid(analysis, position, deck.jumpSize, direction, deck.duration);
      if (target === null) return;
      this.moveTo(target);
    }
    deck.commit();
  }

  /** Puts the playhead at `position`, restarting a playing deck there with its loop. */
  private moveTo(position: number): void {
    const deck = this.deck;
    const at = deck.runStart();
    deck.basePosition = position;
    deck.positionDisplay = position;
    deck.startClock = at;
    if (deck.playing) deck.startSource(position, deck.loop, at);
  }

  /**
   * One step of a jog: a playing deck bends its tempo for a moment, a stopped one moves a
   * little. Steps in the same direction within 140 ms grow. `pageTime` is the page's
   * high-resolution time in ms.
   */
  jog(direction: 1 | -1, pageTime = performance.now()): void {
    const deck = this.deck;
    if (!deck.buffer || !deck.analysis) return;
    const nudge = deck.nudge;
    const repeat = direction === nudge.direction && pageTime - nudge.lastPress < REPEAT_MS;
    nudge.direction = direction;
    nudge.lastPress = pageTime;
    if (deck.playing) this.bend(repeat);
    else this.scrub(direction, repeat);
  }

  /** A bend in the jog's direction (kept in the nudge state). */
  private bend(repeat: boolean): void {
    const deck = this.deck;
    const nudge = deck.nudge;
    const first = nudge.savedRate === null;
    if (first) nudge.savedRate = deck.rate;
    nudge.bend = repeat ? Math.min(NUDGE.max, nudge.bend + NUDGE.step) : NUDGE.first;
    deck.rebase();
    deck.rate = deck.bentRate(nudge.savedRate!);
    if (deck.source) deck.source.playbackRate.value = deck.rate;
    deck.clearNudgeTimer();
    nudge.timer = setTimeout(() => this.restore(), first ? FIRST_RESTORE_MS : RESTORE_MS);
    deck.commit();
  }

  /** The end of a bend: back to the rate from before it, from where the playhead is. */
  private restore(): void {
    const deck = this.deck;
    const saved = deck.nudge.savedRate;
    deck.nudge = { savedRate: null, bend: 0, direction: 0, lastPress: 0, timer: null };
    if (saved === null) return;
    deck.rebase();
    deck.rate = saved;
    if (deck.source) deck.source.playbackRate.value = saved;
    deck.commit();
  }

  private scrub(direction: 1 | -1, repeat: boolean): void {
    const deck = this.deck;
    const nudge = deck.nudge;
    // The scrub step shares the bend's variable: it is never in use by both at once.
    nudge.bend = repeat ? Math.min(SCRUB.max, nudge.bend + SCRUB.step) : SCRUB.first;
    const moved = deck.position() + direction * nudge.bend;
    const position = deck.loop
      ? wrapIntoLoop(moved, deck.loop)
      : Math.min(Math.max(moved, 0), deck.duration - END_MARGIN);
    deck.basePosition = position;
    deck.positionDisplay = position;
    deck.commit();
  }

  /**
   * Matches the other deck's tempo and lines up the bars, 75 ms from now. A stopped deck
   * only takes the rate and position; it starts in phase when played (the transport).
   */
  sync(): void {
    const deck = this.deck;
    const analysis = this.grid();
    if (!analysis) return;
    const now = deck.now();
    const at = now + SYNC_LEAD;
    // From a start still ahead (an earlier sync), the deck runs only from that start.
    const running = deck.playing ? Math.max(0, at - deck.runStart(now)) : 0;
    const position = deck.position(now) + running * deck.rate;
    const plan = syncPlan(analysis, position, deck.duration, deck.loop, deck.syncTarget, at);
    if (!plan) return;
    // A bend in progress would put its old rate back when it ends.
    deck.endNudge();
    deck.basePosition = plan.position;
    deck.positionDisplay = plan.position;
    deck.rate = plan.rate;
    deck.rateDisplay = plan.rate;
    deck.synced = true;
    if (deck.playing) deck.startSource(plan.position, deck.loop, at);
    deck.commit();
  }
}
