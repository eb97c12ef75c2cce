import { act, fireEvent, render, screen } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DeckGridTools, DeckTransport } from './DeckControls';
import { DeckEngine } from './DeckEngine';
import type { DeckSnapshot, TrackAnalysis } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { FakeDeckContext, fakeTrack } from './fakeDeckAudio';

const OTHER: DeckSnapshot = { ...EMPTY_SNAPSHOT, analysis: { bpm: 128, downbeat: 0 } };

function Controls({ deck, other }: { deck: DeckEngine; other: DeckSnapshot }) {
  useSyncExternalStore(deck.subscribe, deck.getVersion);
  return (
    <>
      <DeckTransport id="A" deck={deck} syncTarget={other} version={deck.stateVersion} />
      <DeckGridTools id="A" deck={deck} version={deck.stateVersion} />
    </>
  );
}

async function renderControls(analysis: TrackAnalysis | null, other = OTHER) {
  const context = new FakeDeckContext();
  const deck = new DeckEngine(() => Promise.reject(new Error('no worklet here')));
  deck.attach(context.asDeckContext(), context.destination as unknown as AudioNode);
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
  act(() => {
    deck.setBuffer(deck.beginLoad('Track.wav', 1)!, fakeTrack(200), 'Track.wav');
    deck.setAnalysis(analysis, 'READY');
  });
  deck.syncTarget = other;
  const view = render(<Controls deck={deck} other={other} />);
  return { deck, view };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

describe('deck transport controls', () => {
  it.each([
    ['without an analysis', null, OTHER, true],
    ['140.1 BPM against 128', { bpm: 140.1, downbeat: 0 }, OTHER, true],
    ['against a deck without an analysis', { bpm: 126, downbeat: 0 }, EMPTY_SNAPSHOT, true],
    ['140 BPM against 128', { bpm: 140, downbeat: 0 }, OTHER, false],
  ])('the sync button %s is disabled: %s', async (_, analysis, other, disabled) => {
    await renderControls(analysis, other);
    const sync = button(/SYNC/) as HTMLButtonElement;
    expect(sync.disabled).toBe(disabled);
    expect(sync.title).toBe("Match Deck B's tempo (within ±12 BPM) and line up the beats");
  });

  it('syncs on a click and then reads as synced', async () => {
    const { deck } = await renderControls({ bpm: 126, downbeat: 0 });
    fireEvent.click(button(/SYNC/));
    expect(deck.synced).toBe(true);
    expect(button(/SYNC/).className).toBe('sync-button synced');
  });

  it('offers halve and double around an engaged loop, within ¼ to 8 bars', async () => {
    const { deck } = await renderControls({ bpm: 120, downbeat: 0 });
    expect(screen.queryByTitle('Halve loop')).toBeNull();
    fireEvent.click(button(/LOOP 1/));
    expect(deck.loop).not.toBeNull();
    for (let i = 0; i < 2; i++) fireEvent.click(screen.getByTitle('Halve loop'));
    expect(button(/LOOP ¼/)).toBeTruthy();
    expect((screen.getByTitle('Halve loop') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByTitle('Double loop') as HTMLButtonElement).disabled).toBe(false);
  });

  it('the jump-size button wraps around the sizes; the jump buttons name the size', async () => {
    const { deck } = await renderControls({ bpm: 120, downbeat: 0 });
    const size = () => screen.getByTitle(/^Jump size/);
    expect(size().title).toBe(
      'Jump size: 1 bar. Click to double, Shift-click to halve (Shift+D/Shift+F)',
    );
    for (let i = 0; i < 3; i++) fireEvent.click(size());
    expect(size().textContent).toBe('8 bars');
    fireEvent.click(size());
    expect(size().textContent).toBe('¼ bar');
    fireEvent.click(size(), { shiftKey: true });
    expect(deck.jumpSize).toBe(8);
    expect(button('Jump back 8 bars')).toBeTruthy();
    deck.basePosition = 40;
    fireEvent.click(button('Jump forward 8 bars'));
    expect(deck.position()).toBeCloseTo(56, 9);
  });
});

describe('beat-grid tools', () => {
  it.each([
    ['½', 128, 64],
    ['−.1', 40, 40],
    ['+.1', 127.96, 128.1],
    ['×2', 128, 240],
  ])('%s regrids %s BPM at %s without storing it', async (label, bpm, regridded) => {
    const { deck } = await renderControls({ bpm, downbeat: 1.2, duration: 200 });
    fireEvent.click(button('Beat grid ▾'));
    fireEvent.click(button(label));
    expect(deck.analysis!.bpm).toBe(regridded);
    expect(deck.analysis!.beats![0]).toBeCloseTo(1.2 % (60 / regridded), 9);
    expect(localStorage.length).toBe(0);
  });

  it('moves bar one from its buttons', async () => {
    const beats = Array.from({ length: 16 }, (_, k) => k * 0.5);
    const { deck } = await renderControls({ bpm: 120, downbeat: 0, beats, downbeats: [0, 2] });
    fireEvent.click(button('Beat grid ▾'));
    fireEvent.click(screen.getByTitle('Bar one a beat later'));
    expect(deck.analysis!.downbeat).toBe(0.5);
    fireEvent.click(screen.getByTitle('Bar one a beat earlier'));
    expect(deck.analysis!.downbeat).toBe(0);
    expect(button('Beat grid ▴')).toBeTruthy();
  });
});
