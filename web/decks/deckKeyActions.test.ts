import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DECK_KEYS } from '../shell/deckKeys';
import type { KeyPress } from '../shell/globalKeys';
import { DeckEngine } from './DeckEngine';
import { deckCommands, deckKeyDown, deckKeyUp } from './deckKeyActions';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { FakeDeckContext, fakeTrack } from './fakeDeckAudio';

/** Deck A with a 100 s track at 120 BPM, deck B's snapshot at 124 BPM and playing. */
async function deckA() {
  const context = new FakeDeckContext();
  const deck = new DeckEngine(() => Promise.reject(new Error('no worklet here')));
  deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
  await new Promise((resolve) => setTimeout(resolve, 0));
  deck.setBuffer(deck.beginLoad('Track.wav', 1)!, fakeTrack(100), 'Track.wav');
  deck.setAnalysis({ bpm: 120, downbeat: 0.2, duration: 100 }, 'READY');
  deck.syncTarget = {
    ...EMPTY_SNAPSHOT,
    analysis: { bpm: 124, downbeat: 0 },
    playing: true,
    clock: 0,
    time: 30,
  };
  deck.basePosition = 10.33;
  let volume = 50;
  const commands = deckCommands(deck, { get: () => volume, set: (value) => (volume = value) });
  const body = new Set<string>();
  const scene = { contains: (name: string) => body.has(name) };
  const press = (code: string, { shift = false, repeat = false } = {}) => {
    const event: KeyPress = {
      key: '',
      code,
      shiftKey: shift,
      metaKey: false,
      ctrlKey: false,
      altKey: false,
      repeat,
      target: window,
      preventDefault: vi.fn(),
      stopPropagation: vi.fn(),
    };
    return { taken: deckKeyDown(event, DECK_KEYS.A, commands, scene), event };
  };
  const release = (code: string, shift = false) =>
    deckKeyUp({ code, shiftKey: shift, repeat: false } as KeyPress, DECK_KEYS.A, () =>
      deck.cueUp(),
    );
  return { deck, context, body, press, release, volume: () => volume };
}

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => undefined));

describe('deck keys', () => {
  it('W engages a loop, R doubles it once per press, F jumps it, D and Shift+F size the jump', async () => {
    const { deck, press } = await deckA();
    press('KeyW');
    expect(deck.loop!.start).toBeCloseTo(10.2, 9);
    press('KeyR');
    press('KeyR', { repeat: true });
    expect([deck.loopSize, deck.loop!.end - deck.loop!.start]).toEqual([2, 4]);
    press('KeyF', { shift: true });
    press('KeyF');
    expect(deck.loop!.start).toBeCloseTo(14.2, 9);
    expect(deck.jumpSize).toBe(2);
    press('KeyE');
    expect(deck.loopSize).toBe(1);
    press('KeyW');
    press('KeyD');
    expect(deck.position()).toBeCloseTo(10.33, 9); // from 14.33, two bars back
  });

  it('Shift+A syncs while A cues, and a release with Shift held keeps the preview', async () => {
    const { deck, press, release } = await deckA();
    press('KeyA', { shift: true });
    expect(deck.synced).toBe(true);
    expect(deck.rate).toBeCloseTo(124 / 120, 12);
    expect(deck.cueHeld).toBe(false);
    press('KeyA');
    expect([deck.cueHeld, deck.playing]).toEqual([true, true]);
    release('KeyA', true);
    expect(deck.playing).toBe(true);
    release('KeyA');
    expect(deck.playing).toBe(false);
  });

  it('G steps the volume on every repeat; S toggles play once per press', async () => {
    const { deck, press, volume } = await deckA();
    press('KeyG');
    press('KeyG', { repeat: true });
    press('KeyG', { repeat: true });
    expect(volume()).toBe(44);
    press('KeyS');
    press('KeyS', { repeat: true });
    press('KeyS', { repeat: true });
    expect(deck.playing).toBe(true);
  });

  it('with the quick-load drawer open only S acts', async () => {
    const { deck, body, press, volume } = await deckA();
    body.add('quick-load-open');
    const ignored = ['KeyW', 'KeyR', 'KeyF', 'KeyD', 'KeyG', 'KeyZ', 'KeyA'].map(
      (code) => press(code).taken,
    );
    expect(press('KeyA', { shift: true }).taken).toBe(false);
    expect(ignored.every((taken) => !taken)).toBe(true);
    expect([deck.loop, deck.synced, volume(), deck.eq.low, deck.playing]).toEqual([
      null,
      false,
      50,
      0,
      false,
    ]);
    const play = press('KeyS');
    expect(play.taken).toBe(true);
    expect(play.event.preventDefault).toHaveBeenCalled();
    expect(deck.playing).toBe(true);
  });
});
