import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeckEngine } from './DeckEngine';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { foldIntoLoop } from './deckSnapshot';
import { FakeDeckContext, fakeTrack } from './fakeDeckAudio';

/** 120 BPM (a beat of 0.5 s, a bar of 2 s) from a downbeat at 0.2 s. */
const GRID: TrackAnalysis = { bpm: 120, downbeat: 0.2, duration: 100 };
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A deck holding a track of `seconds` with `analysis`, on plain buffer sources. */
async function deckWith(analysis: TrackAnalysis | null = GRID, seconds = 100) {
  const context = new FakeDeckContext();
  const deck = new DeckEngine(() => Promise.reject(new Error('no worklet here')));
  deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
  await settle();
  const load = deck.beginLoad('Track.wav', 1)!;
  deck.setBuffer(load, fakeTrack(seconds), 'Track.wav');
  deck.setAnalysis(analysis, 'READY');
  return { deck, context };
}

/** Plays from `position` at audio time `at`. */
function playFrom(deck: DeckEngine, context: FakeDeckContext, position: number, at = 1) {
  context.currentTime = at;
  deck.basePosition = position;
  deck.togglePlay();
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));
afterEach(() => vi.useRealTimers());

describe('deck loops', () => {
  it('engages on the nearest beat on the running source, and releases where it is', async () => {
    const { deck, context } = await deckWith();
    playFrom(deck, context, 10.33);
    deck.moves.toggleLoop();
    expect(deck.loop!.start).toBeCloseTo(10.2, 9);
    expect(deck.loop!.end).toBeCloseTo(12.2, 9);
    expect(context.source).toMatchObject({ loop: true, loopStart: deck.loop!.start });
    expect(context.sources).toHaveLength(1); // the playhead was not moved
    context.currentTime = 4; // 3 s later: 13.33 folds back to 11.33
    expect(deck.position()).toBeCloseTo(11.33, 9);
    expect(deck.snapshot().loop).toEqual(deck.loop);
    deck.moves.toggleLoop();
    expect(deck.loop).toBeNull();
    expect(context.source.loop).toBe(false);
    context.currentTime = 5;
    expect(deck.position()).toBeCloseTo(12.33, 9);
  });

  it('halving a loop with the playhead past the new end restarts there', async () => {
    const { deck, context } = await deckWith();
    playFrom(deck, context, 10.33);
    deck.moves.toggleLoop();
    context.currentTime = 2.57; // 11.9
    deck.moves.stepLoopSize(-1);
    expect(deck.loopSize).toBe(0.5);
    expect(deck.loop!.end).toBeCloseTo(11.2, 9);
    expect(context.sources).toHaveLength(2);
    expect(context.source.started!.offset).toBeCloseTo(10.9, 9);
    expect(context.source).toMatchObject({ loop: true, loopEnd: deck.loop!.end });
    expect(deck.positionDisplay).toBeCloseTo(10.9, 9);
  });

  it('a loop whose end would fall at or before its start is not engaged', async () => {
    const { deck, context } = await deckWith();
    playFrom(deck, context, 99.96); // the nearest beat, 100.2, is past the end
    deck.moves.toggleLoop();
    expect(deck.loop).toBeNull();
    expect(context.source.loop).toBe(false);
    expect(deck.snapshot().loop).toBeNull();
  });

  it('sizes step within ¼ to 8 bars, also without a loop', async () => {
    const { deck } = await deckWith();
    for (let i = 0; i < 5; i++) deck.moves.stepLoopSize(1);
    deck.moves.stepJumpSize(-1);
    deck.moves.stepJumpSize(-1);
    deck.moves.stepJumpSize(-1);
    expect([deck.loopSize, deck.jumpSize]).toEqual([8, 0.25]);
  });
});

describe('deck beat jumps', () => {
  it('restart a playing deck a bar on, and refuse to leave the track', async () => {
    const { deck, context } = await deckWith();
    playFrom(deck, context, 10.33);
    deck.moves.beatJump(1);
    expect(context.source.started!.offset).toBeCloseTo(12.33, 9);
    deck.basePosition = 1.0;
    deck.startClock = 1;
    deck.moves.beatJump(-1);
    expect(context.sources).toHaveLength(2);
    expect(deck.position()).toBeCloseTo(1.0, 9);
  });

  it('move an engaged loop, or leave it when it would pass the end', async () => {
    const { deck, context } = await deckWith();
    playFrom(deck, context, 96.7);
    deck.moves.toggleLoop(); // 96.7 – 98.7
    deck.moves.beatJump(1);
    expect(deck.loop!.start).toBeCloseTo(96.7, 9);
    expect(context.sources).toHaveLength(1);
    deck.moves.beatJump(-1);
    expect(deck.loop!.start).toBeCloseTo(94.7, 9);
    expect(context.source.started!.offset).toBeCloseTo(94.7, 9);
    expect(context.source.loopEnd).toBeCloseTo(96.7, 9);
  });

  it('need an analysis', async () => {
    const { deck, context } = await deckWith(null);
    playFrom(deck, context, 10);
    deck.moves.beatJump(1);
    deck.moves.toggleLoop();
    expect([context.sources.length, deck.loop]).toEqual([1, null]);
  });
});

describe('deck nudge and scrub', () => {
  it('three presses 50 ms apart bend by 1.5, 2.1 and 2.7 %; the rate returns 100 ms later', async () => {
    const { deck, context } = await deckWith();
    vi.useFakeTimers();
    playFrom(deck, context, 20);
    const bends: number[] = [];
    for (const t of [1000, 1050, 1100]) {
      deck.moves.jog(1, t);
      bends.push(deck.rate - 1);
    }
    expect(bends.map((bend) => Number(bend.toFixed(6)))).toEqual([0.015, 0.021, 0.027]);
    expect(context.source.playbackRate.value).toBeCloseTo(1.027, 9);
    expect(deck.snapshot().rate).toBe(1); // the snapshot's rate is never bent
    vi.advanceTimersByTime(99);
    expect(deck.rate).toBeCloseTo(1.027, 9);
    vi.advanceTimersByTime(1);
    expect(deck.rate).toBe(1);
    expect(context.source.playbackRate.value).toBe(1);
  });

  it('a single press holds for 240 ms; the position runs on at each rate', async () => {
    const { deck, context } = await deckWith();
    vi.useFakeTimers();
    playFrom(deck, context, 20, 1);
    context.currentTime = 2; // 21
    deck.moves.jog(-1, 500);
    context.currentTime = 3; // 21 + 0.985
    expect(deck.position()).toBeCloseTo(21.985, 9);
    vi.advanceTimersByTime(239);
    expect(deck.rate).toBeCloseTo(0.985, 9);
    vi.advanceTimersByTime(1);
    expect(deck.rate).toBe(1);
    context.currentTime = 4;
    expect(deck.position()).toBeCloseTo(22.985, 9);
  });

  it('a held arrow grows the bend by 0.6 % per repeat up to 6 %', async () => {
    const { deck, context } = await deckWith();
    vi.useFakeTimers();
    playFrom(deck, context, 20);
    // The bridge: a press, a repeat 180 ms later, then one every 55 ms.
    const presses = [0, 180, ...Array.from({ length: 12 }, (_, i) => 235 + 55 * i)];
    for (const t of presses) deck.moves.jog(1, t);
    expect(deck.rate).toBeCloseTo(1.06, 9);
  });

  it('a tempo change during a bend moves the rate the bend returns to', async () => {
    const { deck, context } = await deckWith();
    vi.useFakeTimers();
    playFrom(deck, context, 20);
    deck.moves.jog(1, 0);
    deck.applyTempoFactor(1.02);
    expect(deck.rate).toBeCloseTo(1.02 * 1.015, 12);
    expect(deck.snapshot().rate).toBeCloseTo(1.02, 12);
    vi.advanceTimersByTime(240);
    expect(deck.rate).toBeCloseTo(1.02, 12);
    expect(context.source.playbackRate.value).toBeCloseTo(1.02, 12);
    expect(deck.snapshot().rate).toBe(deck.rate);
  });

  it('scrubs a stopped deck 10 ms, growing by 10 ms per quick press, and wraps inside a loop', async () => {
    const { deck } = await deckWith();
    deck.basePosition = 12.1;
    deck.moves.toggleLoop(); // 12.2 – 14.2, the playhead just before it
    deck.basePosition = 12.205;
    deck.moves.jog(-1, 0);
    deck.moves.jog(-1, 100);
    expect(deck.position()).toBeCloseTo(14.175, 9); // 12.205 − 0.03, wrapped
    expect(deck.snapshot()).toMatchObject({ playing: false });
    expect(deck.snapshot().time).toBeCloseTo(14.175, 9);
    deck.moves.toggleLoop();
    deck.basePosition = 0.005;
    deck.moves.jog(-1, 1000);
    expect(deck.position()).toBe(0);
  });
});

describe('deck sync', () => {
  /** Deck A's snapshot: 128 BPM from 0.5 s, at track time `time` at audio time `clock`. */
  const master = (over: Partial<DeckSnapshot>): DeckSnapshot => ({
    ...EMPTY_SNAPSHOT,
    analysis: { bpm: 128, downbeat: 0.5 },
    playing: true,
    ...over,
  });
  const barPhase = (position: number, downbeat: number, bpm: number) =>
    ((((position - downbeat) % (240 / bpm)) + 240 / bpm) % (240 / bpm)) / (240 / bpm);

  it('restarts a playing deck 75 ms on at the master tempo, on the master bar phase', async () => {
    const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
    playFrom(deck, context, 19.9, 4);
    deck.syncTarget = master({ time: 10, clock: 5 });
    context.currentTime = 5;
    deck.moves.sync();
    expect(deck.synced).toBe(true);
    expect(deck.rate).toBeCloseTo(128 / 126, 12);
    expect(deck.snapshot().rate).toBeCloseTo(128 / 126, 12);
    expect(context.sources).toHaveLength(2);
    expect(context.sources[0].stopped).toBeCloseTo(5.075, 9);
    const { when, offset } = context.source.started!;
    expect(when).toBeCloseTo(5.075, 9);
    expect(context.source.playbackRate.value).toBeCloseTo(128 / 126, 12);
    expect(barPhase(offset, 0.3, 126)).toBeCloseTo(barPhase(10.075, 0.5, 128), 9);
    expect(Math.abs(offset - 20.975)).toBeLessThan(240 / 126 / 2); // the nearest such place
  });

  it.each([
    ['without a loop', false],
    ['in a loop', true],
  ])(
    'keeps the bar phase when the page reaches a sync after its start time, %s',
    async (_, looped) => {
      const decks = [];
      for (let i = 0; i < 2; i++) {
        const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
        playFrom(deck, context, 19.9, 4);
        if (looped) deck.moves.toggleLoop();
        deck.syncTarget = master({ time: 10, clock: 5 });
        context.currentTime = 5;
        decks.push({ deck, context });
      }
      const [onTime, late] = decks;
      const start = late.deck.startSource.bind(late.deck);
      vi.spyOn(late.deck, 'startSource').mockImplementation((offset, loop, when) => {
        late.context.currentTime = 5.2; // 125 ms past the planned start
        start(offset, loop, when);
      });
      onTime.deck.moves.sync();
      late.deck.moves.sync();
      const { when, offset } = late.context.source.started!;
      expect(when).toBeCloseTo(5.2, 9);
      expect(offset).toBeCloseTo(onTime.deck.position(5.2), 9);
      expect(late.deck.position(7)).toBeCloseTo(onTime.deck.position(7), 9);
    },
  );

  it('gives a stopped deck the rate and position; played, it starts in phase', async () => {
    const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
    deck.basePosition = 30;
    deck.syncTarget = master({ time: 10, clock: 5 });
    context.currentTime = 5;
    deck.moves.sync();
    expect(context.sources).toHaveLength(0);
    expect(barPhase(deck.position(), 0.3, 126)).toBeCloseTo(barPhase(10.075, 0.5, 128), 9);
    context.currentTime = 6;
    deck.togglePlay();
    const { when, offset } = context.source.started!;
    expect(when).toBeCloseTo(6.04, 9);
    expect(deck.rate).toBeCloseTo(128 / 126, 12);
    const beatPhase = (p: number, downbeat: number, bpm: number) =>
      ((((p - downbeat) % (60 / bpm)) + 60 / bpm) % (60 / bpm)) / (60 / bpm);
    expect(beatPhase(offset, 0.3, 126)).toBeCloseTo(beatPhase(11.04, 0.5, 128), 9);
  });

  it('played from the very start while synced, it starts in phase a beat on, not at 0', async () => {
    const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
    deck.syncTarget = master({ time: 10.2, clock: 5 });
    context.currentTime = 5;
    deck.moves.sync();
    deck.basePosition = 0; // back to the start, where the nearest beat lies before it
    context.currentTime = 6;
    deck.togglePlay();
    const { when, offset } = context.source.started!;
    const beatPhase = (p: number, downbeat: number, bpm: number) =>
      ((((p - downbeat) % (60 / bpm)) + 60 / bpm) % (60 / bpm)) / (60 / bpm);
    expect(offset).toBeGreaterThan(0);
    expect(offset).toBeLessThan(60 / 126);
    expect(beatPhase(offset, 0.3, 126)).toBeCloseTo(beatPhase(10.2 + (when - 5), 0.5, 128), 9);
  });

  it('does nothing more than 12 BPM away', async () => {
    const { deck, context } = await deckWith({ bpm: 140.1, downbeat: 0, duration: 100 });
    playFrom(deck, context, 20);
    deck.syncTarget = master({ time: 10, clock: 1 });
    deck.moves.sync();
    expect([deck.synced, deck.rate, context.sources.length]).toEqual([false, 1, 1]);
  });

  // Each move lands within the lead of a scheduled start; the model must keep to the audio.
  const lateMoves: [string, (deck: DeckEngine) => void][] = [
    ['a tempo change', (deck) => deck.applyTempoFactor(1.02)],
    ['a nudge', (deck) => deck.moves.jog(1, 0)],
    ['a loop release', (deck) => deck.moves.toggleLoop()],
    ['a loop resize', (deck) => deck.moves.stepLoopSize(1)],
  ];
  const scheduledStarts: [string, (deck: DeckEngine) => void][] = [
    [
      'a sync',
      (deck) => {
        deck.togglePlay();
        deck.moves.sync();
      },
    ],
    [
      'a synced start',
      (deck) => {
        deck.moves.sync();
        deck.togglePlay();
      },
    ],
  ];
  it.each(
    scheduledStarts.flatMap(([start, begin]) =>
      lateMoves.map(([move, apply]) => [move, start, begin, apply] as const),
    ),
  )('%s just after %s counts from when the run starts', async (_m, _s, begin, apply) => {
    const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
    vi.useFakeTimers();
    deck.syncTarget = master({ time: 10, clock: 5 });
    context.currentTime = 5;
    deck.basePosition = 25;
    deck.moves.setLoopSize(4);
    deck.moves.toggleLoop();
    begin(deck);
    const { when, offset } = context.source.started!;
    expect(when).toBeGreaterThan(5.03);
    context.currentTime = 5.02;
    apply(deck);
    expect(context.source.started).toEqual({ when, offset });
    // Where the audio is a second into the run, at the source's (possibly new) rate.
    expect(deck.position(when + 1)).toBeCloseTo(foldIntoLoop(offset + deck.rate, deck.loop), 9);
  });

  it('ends a nudge in progress, so its end does not undo the new tempo', async () => {
    const { deck, context } = await deckWith({ bpm: 126, downbeat: 0.3, duration: 100 });
    vi.useFakeTimers();
    playFrom(deck, context, 20);
    deck.moves.jog(1, 0);
    deck.syncTarget = master({ time: 10, clock: 1 });
    deck.moves.sync();
    vi.advanceTimersByTime(1000);
    expect(deck.rate).toBeCloseTo(128 / 126, 12);
    expect(context.source.playbackRate.value).toBeCloseTo(128 / 126, 12);
  });
});
