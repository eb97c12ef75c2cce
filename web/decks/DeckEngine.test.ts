import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RECENT_PLAYS_KEY } from '../library/recentPlays';
import { DeckEngine } from './DeckEngine';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { currentTempo, scaleTempoFactors, type TempoFactors } from '../shell/consoleRules';
import { formatClock } from './formatters';
import { FakeDeckContext, fakeTrack, type FakeBufferSource } from './fakeDeckAudio';
import { FakeWorkletNode } from './keylock/fakeAudio';
import { KeylockPlayer } from './keylock/KeylockPlayer';
import type { KeylockVoice } from './keylock/KeylockVoice';

const FILE = 'Artist - Song [abcdef12].mp3';
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** A deck holding a track of `seconds`, on plain buffer sources or a keylock player. */
async function loadedDeck({ keylock = false, seconds = 200 } = {}) {
  const context = new FakeDeckContext();
  const published: DeckSnapshot[] = [];
  let player: KeylockPlayer | null = null;
  const deck = new DeckEngine(async () => {
    if (!keylock) throw new Error('no worklet here');
    player = new KeylockPlayer(
      new FakeWorkletNode(null, 'keylock', {}) as unknown as AudioWorkletNode,
    );
    return player;
  });
  deck.onScope = (snapshot) => published.push(snapshot);
  deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
  await settle();
  const load = deck.beginLoad(FILE, 1)!;
  deck.setBuffer(load, fakeTrack(seconds), FILE);
  return { deck, context, published, player: player as KeylockPlayer | null };
}

/** Moves the audio clock to `seconds`. */
const at = (context: FakeDeckContext, seconds: number) => (context.currentTime = seconds);

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.useRealTimers());

describe('deck transport', () => {
  it('plays from the base position at its rate, and pauses where it is', async () => {
    const { deck, context } = await loadedDeck();
    at(context, 10);
    deck.togglePlay();
    expect(context.source.started).toEqual({ when: 10, offset: 0 });
    at(context, 12.5);
    expect(deck.position()).toBeCloseTo(2.5);
    deck.togglePlay();
    expect(deck.playing).toBe(false);
    expect(context.source.stopped).toBe(0);
    at(context, 20);
    expect(deck.position()).toBeCloseTo(2.5);
    expect(deck.snapshot()).toMatchObject({ playing: false, time: 2.5, clock: 20 });
  });

  it.each([
    ['a plain buffer source', false],
    ['a keylock voice', true],
  ])('at the end of the track on %s: position 0, the cue kept', async (_, keylock) => {
    const { deck, context, player } = await loadedDeck({ keylock, seconds: 30 });
    at(context, 1);
    deck.cuePoint = 12;
    deck.togglePlay();
    expect(deck.keylock).toBe(keylock);
    at(context, 31);
    if (keylock)
      (player!.node.port as unknown as { reply(data: unknown): void }).reply({
        type: 'ended',
        id: (deck.source as KeylockVoice).id,
      });
    else context.source.end();
    expect(deck.playing).toBe(false);
    expect(deck.position()).toBe(0);
    expect(deck.snapshot()).toMatchObject({ playing: false, time: 0, cue: 12 });
  });

  it('ignores the end of a source it has replaced, and of a looping one', async () => {
    const { deck, context } = await loadedDeck();
    deck.togglePlay();
    const first = context.source;
    deck.cueDown(); // restarts on a new source
    first.end();
    expect(deck.playing).toBe(true);
    context.source.loop = true;
    context.source.end();
    expect(deck.playing).toBe(true);
  });

  it('sets the cue where it stands and plays while held; the release returns there', async () => {
    const { deck, context } = await loadedDeck();
    deck.basePosition = 83.4;
    at(context, 5);
    deck.cueDown();
    expect(deck.cuePoint).toBe(83.4);
    expect(deck.playing).toBe(true);
    expect(context.source.started).toEqual({ when: 5, offset: 83.4 });
    at(context, 7);
    expect(deck.position()).toBeCloseTo(85.4);
    deck.cueUp();
    expect(deck.playing).toBe(false);
    expect(context.source.stopped).toBe(0);
    expect(deck.position()).toBe(83.4);
    expect(deck.snapshot()).toMatchObject({ time: 83.4, cue: 83.4, playing: false });
  });

  it('previews from the cue while playing; play during the preview keeps it playing', async () => {
    const { deck, context } = await loadedDeck();
    deck.cuePoint = 20;
    deck.togglePlay();
    at(context, 40);
    deck.cueDown();
    expect(deck.position()).toBe(20);
    expect(context.source.started).toEqual({ when: 40, offset: 20 });
    at(context, 41);
    deck.playKey();
    deck.cueUp();
    expect(deck.playing).toBe(true);
    expect(deck.cueHeld).toBe(false);
    at(context, 42);
    expect(deck.position()).toBeCloseTo(22);
    expect(context.source.stopped).toBeNull();
  });

  it('without a track, play and cue do nothing', () => {
    const context = new FakeDeckContext();
    const deck = new DeckEngine(() => Promise.reject(new Error('none')));
    deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
    deck.togglePlay();
    deck.cueDown();
    deck.playKey();
    expect(deck.playing).toBe(false);
    expect(context.sources).toHaveLength(0);
  });

  it('records a play each time the deck goes from stopped to playing', async () => {
    const { deck } = await loadedDeck();
    deck.togglePlay();
    const plays = JSON.parse(localStorage.getItem(RECENT_PLAYS_KEY)!);
    expect(Object.keys(plays)).toEqual(['ARTIST - SONG']);
  });

  it('hands the track to the keylock player and plays voices of it', async () => {
    const { deck, player } = await loadedDeck({ keylock: true });
    expect(player!.loaded).toBe(deck.buffer);
    deck.togglePlay();
    expect(deck.keylock).toBe(true);
    expect(player!.voices.size).toBe(1);
    // The next load lets go of the track in the processor too, whose arrays come back.
    deck.togglePlay();
    deck.beginLoad('Next.mp3', 1);
    expect(player!.loaded).toBeNull();
    const port = player!.node.port as unknown as { sent: { message: unknown }[] };
    expect(port.sent.at(-1)?.message).toEqual({ type: 'buffer', channels: [] });
  });

  it("plays from the decode's copy before the page's buffer is whole, and takes the buffer when it is", async () => {
    const context = new FakeDeckContext();
    let player: KeylockPlayer | null = null;
    const deck = new DeckEngine(async () => {
      player = new KeylockPlayer(
        new FakeWorkletNode(null, 'keylock', {}) as unknown as AudioWorkletNode,
      );
      return player;
    });
    deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
    await settle();
    const whole = fakeTrack(30);
    const shape = { numberOfChannels: 2, length: whole.length, sampleRate: 44100, duration: 30 };
    let fill: (buffer: AudioBuffer) => void = () => undefined;
    const filled = new Promise<AudioBuffer>((resolve) => (fill = resolve));
    const own = [new Float32Array(whole.length), new Float32Array(whole.length)];
    deck.setBuffer(deck.beginLoad(FILE, 1)!, shape, FILE, { channels: own, filled });
    const keylock = player as unknown as KeylockPlayer;
    const port = keylock.node.port as unknown as { sent: { message: { channels?: unknown[] } }[] };
    // The player took the decode's own arrays, not copies.
    expect(port.sent.at(-1)?.message.channels?.[0] === own[0]).toBe(true);
    deck.togglePlay();
    expect(deck.keylock).toBe(true);
    expect(deck.duration).toBe(30);
    fill(whole);
    await settle();
    expect(deck.buffer === whole).toBe(true);
    expect(keylock.loaded === whole).toBe(true);
    // Still the same track for the player: no second copy was sent.
    expect(port.sent.filter((sent) => sent.message.channels?.length)).toHaveLength(1);
  });

  it("stays stopped without the keylock player until the page's buffer is whole", async () => {
    const context = new FakeDeckContext();
    const deck = new DeckEngine(() => Promise.reject(new Error('no worklet here')));
    deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
    await settle();
    const shape = { numberOfChannels: 2, length: 441000, sampleRate: 44100, duration: 10 };
    deck.setBuffer(deck.beginLoad(FILE, 1)!, shape, FILE, {
      filled: new Promise<AudioBuffer>(() => undefined),
    });
    deck.togglePlay();
    expect(context.sources).toHaveLength(0);
    expect(deck.playing).toBe(false);
  });
});

describe('deck tempo', () => {
  it.each([
    [2, 1.25],
    [0.5, 0.75],
    [1.1, 1.1],
  ])('a tempo factor of %s gives a rate of %s', async (factor, rate) => {
    const { deck, context } = await loadedDeck();
    deck.togglePlay();
    at(context, 4);
    deck.applyTempoFactor(factor);
    expect(deck.rate).toBeCloseTo(rate);
    expect(deck.rateDisplay).toBeCloseTo(rate);
    expect(context.source.playbackRate.glide).toEqual({ target: deck.rate, at: 4, constant: 0.04 });
    // The position model restarts from where the deck was.
    at(context, 6);
    expect(deck.position()).toBeCloseTo(4 + 2 * deck.rate);
  });

  it.each([122, 126])(
    'two tempo steps up and the reset at %s BPM come back to a rate of exactly 1',
    async (bpm) => {
      const { deck } = await loadedDeck();
      deck.setAnalysis({ bpm, downbeat: 0 }, 'READY');
      let factors: TempoFactors = { A: 1, B: 1 };
      // The console's tempo keys, as they ask for a tempo and hand the deck its factor.
      const ask = (wanted: number) => {
        factors = scaleTempoFactors(factors, 'A', wanted, {
          A: deck.snapshot(),
          B: EMPTY_SNAPSHOT,
        });
        deck.applyTempoFactor(factors.A);
      };
      const step = () => ask(Math.round((currentTempo(deck.snapshot()) + 0.1) * 10) / 10);
      step();
      step();
      ask(bpm);
      expect([deck.rate, deck.rateDisplay]).toEqual([1, 1]);
    },
  );

  it('scales by the ratio to the last factor seen', async () => {
    const { deck } = await loadedDeck();
    deck.applyTempoFactor(1.1);
    deck.applyTempoFactor(1.21);
    expect(deck.rate).toBeCloseTo(1.21);
  });
});

describe('deck loading', () => {
  it('refuses a load while playing, and resets for one while stopped', async () => {
    const { deck, context } = await loadedDeck();
    deck.cuePoint = 3;
    deck.synced = true;
    deck.applyTempoFactor(1.1);
    deck.togglePlay();
    expect(deck.beginLoad('Other.mp3', 1)).toBeNull();
    expect(deck.track).toBe('ARTIST - SONG');
    at(context, 5);
    deck.togglePlay();
    const load = deck.beginLoad('Other Track [xyzxyz].wav', 1.3);
    expect(load).not.toBeNull();
    expect(deck).toMatchObject({
      track: 'OTHER TRACK',
      status: 'DECODING',
      buffer: null,
      cuePoint: 0,
      positionDisplay: 0,
      rate: 1,
      synced: false,
      tempoBaseline: 1.3,
      analysis: null,
    });
  });

  it('drops the decode of a load that a later load replaced', async () => {
    const { deck } = await loadedDeck();
    const first = deck.beginLoad('First.mp3', 1)!;
    const second = deck.beginLoad('Second.mp3', 1)!;
    deck.setBuffer(first, fakeTrack(10), 'First.mp3');
    expect(deck.buffer).toBeNull();
    deck.setBuffer(second, fakeTrack(20), 'Second.mp3');
    expect(deck.duration).toBe(20);
    expect(deck.trackFile).toBe('Second.mp3');
  });
});

describe('deck snapshot', () => {
  it('publishes a playing deck again only when its extrapolation drifts 1 ms or more', async () => {
    const { deck, context, published } = await loadedDeck();
    deck.displaySignature = (position) => formatClock(position); // a panel showing the time
    deck.togglePlay();
    const count = published.length;
    expect(published.at(-1)).toMatchObject({ playing: true, time: 0, clock: 0, rate: 1 });
    // The position model moves as predicted: the panel refreshes, nothing is republished.
    for (let t = 1; t <= 5; t++) {
      at(context, t);
      deck.tick(t * 1000);
    }
    expect(deck.positionDisplay).toBeCloseTo(5);
    expect(published).toHaveLength(count);
    // A drift under a millisecond still is not worth a snapshot…
    deck.basePosition += 0.0009;
    at(context, 6);
    deck.tick(6000);
    expect(published).toHaveLength(count);
    // …one of a millisecond is.
    deck.basePosition += 0.0002;
    at(context, 7);
    deck.tick(7000);
    expect(published).toHaveLength(count + 1);
    expect(published.at(-1)!.time).toBeCloseTo(7.0011, 6);
  });

  it('takes the time and clock of a snapshot from one reading of a moving clock', async () => {
    const { deck, context, published } = await loadedDeck();
    context.drift = 0.003; // a render quantum between any two readings
    deck.togglePlay();
    context.drift = 0;
    const snapshot = published.at(-1)!;
    at(context, snapshot.clock + 1);
    // The snapshot's own prediction holds one second on.
    expect(deck.position()).toBeCloseTo(snapshot.time + 1, 9);
  });

  it('keeps the position continuous through a tempo change on a moving clock', async () => {
    const { deck, context } = await loadedDeck();
    deck.togglePlay();
    at(context, 2);
    const { basePosition, startClock, rate } = deck;
    context.drift = 0.003;
    deck.applyTempoFactor(1.1);
    // The new run starts where the old one was at its start clock.
    expect(deck.basePosition).toBeCloseTo(basePosition + (deck.startClock - startClock) * rate, 9);
  });

  it('refreshes at most every 100 ms', async () => {
    const { deck, context, published } = await loadedDeck();
    deck.togglePlay();
    deck.basePosition += 1; // drifted: the next refresh republishes
    at(context, 1);
    deck.tick(1000);
    const count = published.length;
    deck.basePosition += 1;
    at(context, 1.05);
    deck.tick(1050);
    expect(published).toHaveLength(count);
    deck.tick(1100);
    expect(published).toHaveLength(count + 1);
  });

  it('publishes every change a reader sees, and counts the grid ready only after analysis', async () => {
    const { deck, published } = await loadedDeck();
    const count = published.length;
    deck.eqStep('low', 1);
    expect(published.at(-1)!.eq).toEqual({ low: 1, mid: 0, high: 0 });
    deck.setAnalysis({ bpm: 120, downbeat: 0 }, 'FAST GRID');
    expect(published.at(-1)!.gridReady).toBe(false);
    deck.setAnalysis(deck.analysis, 'METER LINE ANALYZING');
    expect(published.at(-1)!.gridReady).toBe(false);
    deck.setAnalysis(deck.analysis, 'METER LINE · BAR 80');
    expect(published.at(-1)!.gridReady).toBe(true);
    deck.setVolume(50); // not part of the snapshot
    expect(published).toHaveLength(count + 4);
  });
});

describe('deck equaliser', () => {
  it('steps by 1 dB within ±12 dB and sets the filter at once; reset returns to 0', async () => {
    const { deck } = await loadedDeck();
    for (let i = 0; i < 14; i++) deck.eqStep('high', 1);
    for (let i = 0; i < 15; i++) deck.eqStep('low', -1);
    expect(deck.eq).toEqual({ low: -12, mid: 0, high: 12 });
    expect(deck.chain!.high.gain.value).toBe(12);
    expect(deck.chain!.low.gain.value).toBe(-12);
    deck.eqReset();
    expect(deck.eq).toEqual({ low: 0, mid: 0, high: 0 });
    expect(deck.chain!.high.gain.value).toBe(0);
  });
});

describe('bar-one shift', () => {
  const beats = Array.from({ length: 40 }, (_, k) => k * 0.5);
  const grid: TrackAnalysis = { bpm: 120, downbeat: 1, beats, downbeats: [1, 3, 5] };

  it('moves the downbeats a beat, stores bar one for the track and says so', async () => {
    const { deck } = await loadedDeck();
    deck.setAnalysis(grid, 'METER LINE · BAR 80');
    deck.shiftBarOne(1);
    expect(deck.analysis!.downbeats!.slice(0, 3)).toEqual([1.5, 3.5, 5.5]);
    expect(deck.status).toBe('BAR 1 ▶ ONE BEAT');
    expect(localStorage.getItem(`corvalane-bar-one:${FILE}`)).toBe('1.5');
    deck.shiftBarOne(-1);
    expect(deck.analysis!.downbeat).toBe(1);
    expect(deck.status).toBe('BAR 1 ◀ ONE BEAT');
    expect(localStorage.getItem(`corvalane-bar-one:${FILE}`)).toBe('1');
  });

  it('leaves a quick grid without beats, and its status, alone', async () => {
    const { deck } = await loadedDeck();
    deck.setAnalysis({ bpm: 120, downbeat: 1 }, 'FAST GRID');
    deck.shiftBarOne(1);
    expect(deck.status).toBe('FAST GRID');
    expect(deck.snapshot().gridReady).toBe(false);
    expect(localStorage.length).toBe(0);
  });
});

describe('deck chain', () => {
  it('builds its filters at the equaliser the deck shows, also before any context', () => {
    const deck = new DeckEngine(() => Promise.reject(new Error('none')));
    deck.eqStep('mid', -1);
    deck.eqSet('high', 4);
    const context = new FakeDeckContext();
    deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
    expect([deck.chain!.low, deck.chain!.mid, deck.chain!.high].map((f) => f.gain.value)).toEqual([
      0, -1, 4,
    ]);
  });

  it('rebuilds for a new destination: the deck stops where it was', async () => {
    const { deck, context } = await loadedDeck();
    const chain = deck.chain!;
    deck.togglePlay();
    at(context, 3);
    const rack = { name: 'rack' } as unknown as AudioNode;
    deck.attach(context.asDeckContext(), rack);
    expect(chain.output.disconnect).toHaveBeenCalled();
    expect(deck.chain).not.toBe(chain);
    expect(deck.chain!.output.connect).toHaveBeenCalledWith(rack);
    expect(deck.playing).toBe(false);
    expect(deck.position()).toBeCloseTo(3);
    expect((context.sources[0] as FakeBufferSource).stopped).toBe(0);
  });
});
