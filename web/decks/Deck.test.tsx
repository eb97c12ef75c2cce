import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NATIVE_CONTROL_EVENT } from '../bridge/nativeControl';
import { Deck, type DeckProps } from './Deck';
import { createDeckEngine } from './deckLifetime';
import type { DeckSnapshot, LoadRequest } from './deckTypes';
import { EMPTY_SNAPSHOT } from './deckTypes';
import { FakeDeckContext } from './fakeDeckAudio';

const pause = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));

/** A request for a file of `seconds` bytes, which the fake context decodes to as many seconds. */
const request = (name: string, seconds: number, nonce: number): LoadRequest => ({
  file: new File([new Uint8Array(seconds)], name),
  nonce,
});

function renderDeck(over: Partial<DeckProps> = {}) {
  const context = new FakeDeckContext();
  const snapshots: DeckSnapshot[] = [];
  const onVolumeChange = vi.fn();
  const props: DeckProps = {
    id: 'A',
    engine: createDeckEngine(),
    context: context as unknown as AudioContext,
    destination: null,
    onScope: (snapshot) => snapshots.push(snapshot),
    syncTarget: EMPTY_SNAPSHOT,
    loadRequest: null,
    jogRequest: null,
    unlinkRequest: { nonce: 0 },
    tempoFactor: 1,
    onSetBpm: vi.fn(),
    nudging: false,
    onToggleNudge: vi.fn(),
    volume: 100,
    onVolumeChange,
    onRequestLoad: vi.fn(),
    fx: { armed: false, names: [] },
    ...over,
  };
  const view = render(<Deck {...props} />);
  const update = (changes: Partial<DeckProps>) => view.rerender(<Deck {...props} {...changes} />);
  return { context, snapshots, onVolumeChange, update, last: () => snapshots.at(-1)! };
}

/** A deck holding a 120 s track named "Artist - Song". */
async function loadedDeck(over: Partial<DeckProps> = {}) {
  const deck = renderDeck({
    loadRequest: request('Artist - Song [abcdef12].mp3', 120, 1),
    ...over,
  });
  await pause(50);
  return deck;
}

const key = (type: 'keydown' | 'keyup', code: string, init: KeyboardEventInit = {}) =>
  act(() => {
    window.dispatchEvent(
      new KeyboardEvent(type, { code, bubbles: true, cancelable: true, ...init }),
    );
  });

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => document.body.classList.remove('quick-load-open', 'library-mode', 'help-open'));

describe('Deck', () => {
  it('starts empty, offering a load, and loads a request to its track name', async () => {
    const { last, snapshots } = renderDeck();
    expect(screen.getByRole('button', { name: /Load a track/ })).toBeTruthy();
    expect(last()).toMatchObject({ track: 'NO SIGNAL', playing: false });
    const count = snapshots.length;
    const { last: loaded } = await loadedDeck();
    expect(snapshots.length).toBeGreaterThanOrEqual(count);
    expect(loaded()).toMatchObject({ track: 'ARTIST - SONG', time: 0, playing: false });
    expect(screen.getAllByRole('heading', { name: 'ARTIST - SONG' })).toHaveLength(1);
    expect(screen.getByText('−02:00')).toBeTruthy();
  });

  it('plays and pauses on S, once per press however long it is held', async () => {
    const { last, context } = await loadedDeck();
    const playButton = () => document.querySelector('.deck .play-button')!;
    await key('keydown', 'KeyS');
    expect(last().playing).toBe(true);
    expect(playButton().className).toBe('play-button active');
    await key('keydown', 'KeyS', { repeat: true });
    expect(last().playing).toBe(true);
    context.currentTime = 2;
    await key('keydown', 'KeyS');
    expect(last()).toMatchObject({ playing: false, time: 2 });
    expect(screen.getByRole('button', { name: /PLAY/ })).toBeTruthy();
    expect(playButton().className).toBe('play-button');
  });

  it('counts down the remaining time while playing, also without an analysis', async () => {
    const { context } = await loadedDeck();
    await key('keydown', 'KeyS');
    context.currentTime = 5.5;
    await pause(150); // a few animation frames
    expect(screen.getByText('−01:54')).toBeTruthy();
  });

  it('takes native keys like page keys', async () => {
    const { last } = await loadedDeck();
    act(() => {
      window.dispatchEvent(
        new CustomEvent(NATIVE_CONTROL_EVENT, {
          detail: { key: 'S', code: 'KeyS', shift: false, phase: 'down', repeat: false },
        }),
      );
    });
    expect(last().playing).toBe(true);
  });

  it('cues on A, not on Shift+A, and a release with Shift held does not end the preview', async () => {
    const { last, context } = await loadedDeck();
    context.currentTime = 1;
    await key('keydown', 'KeyA', { shiftKey: true });
    expect(last().playing).toBe(false);
    await key('keydown', 'KeyA');
    expect(last()).toMatchObject({ playing: true, cue: 0 });
    await key('keyup', 'KeyA', { shiftKey: true });
    expect(last().playing).toBe(true);
    await key('keyup', 'KeyA');
    expect(last().playing).toBe(false);
  });

  it('over the quick-load drawer, S still plays and the other keys rest', async () => {
    const { last } = await loadedDeck();
    document.body.classList.add('quick-load-open');
    await key('keydown', 'KeyZ');
    expect(last().eq.low).toBe(0);
    await key('keydown', 'KeyS');
    expect(last().playing).toBe(true);
  });

  it('leaves keys alone in the library view and while the keyboard guide is open', async () => {
    const { last } = await loadedDeck();
    for (const body of ['library-mode', 'help-open']) {
      document.body.classList.add(body);
      await key('keydown', 'KeyS');
      document.body.classList.remove(body);
    }
    expect(last().playing).toBe(false);
  });

  it('steps the equaliser and the volume on every repeat', async () => {
    const { last, onVolumeChange } = await loadedDeck({ volume: 50 });
    await key('keydown', 'KeyX');
    await key('keydown', 'KeyX', { repeat: true });
    expect(last().eq.low).toBe(2);
    await key('keydown', 'KeyG', { repeat: true });
    expect(onVolumeChange).toHaveBeenLastCalledWith(48);
    await key('keydown', 'KeyT', { shiftKey: true });
    expect(onVolumeChange).toHaveBeenLastCalledWith(100);
  });

  it('drops a load request that arrives while it plays', async () => {
    const { last, update, context } = await loadedDeck();
    await key('keydown', 'KeyS');
    update({ loadRequest: request('Other.mp3', 30, 2) });
    await pause(50);
    expect(last().track).toBe('ARTIST - SONG');
    context.currentTime = 3;
    await key('keydown', 'KeyS');
    await pause(50);
    expect(last()).toMatchObject({ track: 'ARTIST - SONG', playing: false, time: 3 });
  });
});
