import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { OnboardingView } from '../bridge/types';
import type { DeckProps } from '../decks/Deck';
import { EMPTY_SNAPSHOT, type DeckId, type DeckSnapshot } from '../decks/deckTypes';
import { ConsoleApp } from './ConsoleApp';

// The console's onboarding glue: the state read at mount, seeding, the card and the coach
// line, finishing and restarting. The decks are probes the test publishes snapshots through.

const seen = vi.hoisted(() => ({ decks: {} as Partial<Record<DeckId, DeckProps>> }));
vi.mock('../decks/Deck', () => ({
  Deck(props: DeckProps) {
    seen.decks[props.id] = props;
    return null;
  },
}));

const LEARN: OnboardingView = {
  guide: 'pending',
  learnCrate: 'Learn',
  learnTracks: [
    { file: 'Corvalane - Warm Up.mp3', bpm: 122, key: 'A minor' },
    { file: 'Corvalane - Night Shift.mp3', bpm: 124, key: 'D minor' },
  ],
};

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  localStorage.clear();
  seen.decks = {};
  channel = mockCommandChannel({
    set_native_shortcuts_enabled: null,
    onboarding_state: LEARN,
    set_onboarding_guide: null,
    library_stamp: 1,
    list_crates: [],
    import_jobs: [],
    'plugin:updater|check': null,
  });
});
afterEach(() => vi.useRealTimers());

const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const card = () => document.querySelector('aside.get-started');
const counter = () => card()?.querySelector('.get-started-count')?.textContent;
const coach = () => document.querySelector('footer .coach')!.textContent;
const guideCalls = () => channel.argsOf('set_onboarding_guide').map((args) => args.guide);

async function start() {
  render(<ConsoleApp />);
  await settle();
}

function publish(deck: DeckId, state: Partial<DeckSnapshot>) {
  act(() =>
    seen.decks[deck]!.onScope({
      ...EMPTY_SNAPSHOT,
      track: `${deck}.mp3`,
      analysis: { bpm: 124, downbeat: 0 },
      ...state,
    }),
  );
}

async function openGetStartedFromHelp() {
  fireEvent.click(screen.getByRole('button', { name: 'Keyboard guide' }));
  fireEvent.click(screen.getByRole('button', { name: 'Get started guide' }));
  await settle();
}

describe('onboarding in the console', () => {
  it('reads the state once, seeds the learning tracks and shows the card in place of the coach', async () => {
    await start();
    expect(channel.argsOf('onboarding_state')).toHaveLength(1);
    expect(localStorage.getItem('corvalane-track-bpm:Corvalane - Warm Up.mp3')).toBe('122');
    expect(localStorage.getItem('corvalane-track-key:Corvalane - Night Shift.mp3')).toBe('7A');
    expect(card()?.textContent).toContain('“Warm Up” from Learn');
    expect(coach()).toBe('');

    fireEvent.click(screen.getByRole('button', { name: /LIBRARY/ }));
    expect(card()).toBeNull();
    expect(coach()).toBe(
      'Start by loading a track: press Space, or click “Load a track” on a deck.',
    );
    fireEvent.click(screen.getByRole('button', { name: /MIX/ }));
    expect(counter()).toBe('1 of 7');
    expect(coach()).toBe('');
  });

  it('names no learning track without a learning crate', async () => {
    channel.answer('onboarding_state', { ...LEARN, learnCrate: null });
    await start();
    expect(card()?.textContent).toContain('pick a track, then press');
  });

  it('silences deck A when deck B is loaded first', async () => {
    await start();
    publish('B', {});
    expect(seen.decks.A!.volume).toBe(0);
    expect(seen.decks.B!.volume).toBe(100);
  });

  it('records a card closed early as dismissed and brings the coach back', async () => {
    await start();
    fireEvent.click(screen.getByRole('button', { name: 'Close the Get started guide' }));
    expect(card()).toBeNull();
    expect(guideCalls()).toEqual(['dismissed']);
    expect(coach()).toBe(
      'Start by loading a track: press Space, or click “Load a track” on a deck.',
    );
  });

  it('restarts the card from the ? guide, also when the state could not be read', async () => {
    channel.answer('onboarding_state', refuse('No such file or directory (os error 2)'));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await start();
    expect(card()).toBeNull();
    expect(Object.keys(localStorage).filter((key) => key.startsWith('corvalane-track'))).toEqual(
      [],
    );
    await openGetStartedFromHelp();
    expect(screen.queryByRole('dialog', { name: 'Keyboard guide' })).toBeNull();
    expect(counter()).toBe('1 of 7');
    expect(card()?.textContent).toContain('pick a track');
    expect(guideCalls()).toEqual(['pending']);
  });

  it('finishes a first mix as done, and a restart within 6 s of it stays pending', async () => {
    await start();
    const playing = { playing: true, time: 0, clock: 1 };
    const steps: (() => void)[] = [
      () => publish('A', {}),
      () => publish('A', playing),
      () => publish('B', {}),
      () => publish('B', playing),
      () => act(() => seen.decks.B!.onVolumeChange(100)),
      () => publish('A', { ...playing, eq: { low: -6, mid: 0, high: 0 } }),
      () => fireEvent.change(screen.getByLabelText('Crossfader'), { target: { value: '100' } }),
    ];
    for (const [index, step] of steps.entries()) {
      expect(counter()).toBe(`${index + 1} of 7`);
      step();
      await advance(1800);
    }
    expect(counter()).toBe('done');
    expect(card()?.textContent).toContain('That’s your first mix.');

    await advance(3000);
    await openGetStartedFromHelp();
    expect(counter()).toBe('1 of 7');
    // The old card's "done" never arrives; the new one walks on as the decks allow.
    await advance(10_000);
    expect(guideCalls()).toEqual(['pending']);
    expect(card()).not.toBeNull();
  });

  it('shows a finished or dismissed guide again only when asked', async () => {
    channel.answer('onboarding_state', { ...LEARN, guide: 'done' });
    await start();
    expect(card()).toBeNull();
    await openGetStartedFromHelp();
    publish('A', {});
    await advance(1800);
    expect(counter()).toBe('2 of 7');
    fireEvent.click(screen.getByRole('button', { name: 'Close the Get started guide' }));
    expect(guideCalls()).toEqual(['pending', 'dismissed']);
  });
});
