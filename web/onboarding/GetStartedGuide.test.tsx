import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { GetStartedGuide, type GetStartedGuideProps } from './GetStartedGuide';
import type { GuideDeckState } from './guideSteps';

const IDLE: GuideDeckState = { loaded: false, playing: false, low: 0, volume: 100 };
const LEARN = ['Corvalane - Warm Up.mp3', 'Corvalane - Night Shift.mp3'];

type Inputs = Omit<GetStartedGuideProps, 'decks' | 'onSilence' | 'onFinish'> & {
  A: GuideDeckState;
  B: GuideDeckState;
};

const START: Inputs = {
  A: IDLE,
  B: IDLE,
  phaseLocked: false,
  crossfaderOn: true,
  mix: 50,
  learnFiles: LEARN,
  raised: false,
};

/** The inputs that make each step (0..6) done, with deck A loaded first. */
const DONE_AT: Inputs[] = [];
{
  const playing = { loaded: true, playing: true, low: 0, volume: 100 };
  let state: Inputs = { ...START, A: { ...IDLE, loaded: true } };
  DONE_AT.push(state);
  DONE_AT.push((state = { ...state, A: playing }));
  DONE_AT.push((state = { ...state, B: { ...IDLE, loaded: true, volume: 0 } }));
  DONE_AT.push((state = { ...state, B: { ...playing, volume: 0 }, phaseLocked: true }));
  DONE_AT.push((state = { ...state, B: playing }));
  DONE_AT.push((state = { ...state, A: { ...playing, low: -6 } }));
  DONE_AT.push({ ...state, mix: 100 });
}

let onSilence: ReturnType<typeof vi.fn<(deck: 'A' | 'B') => void>>;
let onFinish: ReturnType<typeof vi.fn<(guide: 'done' | 'dismissed') => void>>;

function card(inputs: Inputs, key = 0) {
  const { A, B, ...rest } = inputs;
  return (
    <GetStartedGuide
      key={key}
      decks={{ A, B }}
      {...rest}
      onSilence={onSilence}
      onFinish={onFinish}
    />
  );
}

const advance = (ms: number) => act(() => void vi.advanceTimersByTime(ms));
const counter = () => document.querySelector('.get-started-count')?.textContent;
const stepTitle = () => document.querySelector('.get-started-step > b')?.textContent;
const stepText = () => document.querySelector('.get-started-step')?.textContent;
const dots = () =>
  [...document.querySelectorAll('.get-started-dots li')].map((dot) => dot.className || '-');

/** Renders the card and walks it to `steps` steps done, each held until it advances. */
function walk(steps: number) {
  const view = render(card(START));
  for (let i = 0; i < steps; i++) {
    view.rerender(card(DONE_AT[i]));
    advance(1800);
  }
  return view;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  onSilence = vi.fn();
  onFinish = vi.fn();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('GetStartedGuide', () => {
  it('shows step 1 naming the first learning track, with its counter and dots', () => {
    render(card(START));
    const aside = screen.getByRole('complementary', { name: 'Get started' });
    expect(aside.className).toBe('get-started');
    expect(aside.getAttribute('aria-live')).toBe('polite');
    expect(counter()).toBe('1 of 7');
    expect(stepText()).toBe('Load a trackPress SPACE, pick “Warm Up” from Learn, then press 1.');
    expect(
      [...document.querySelectorAll('.get-started-step kbd')].map((k) => k.textContent),
    ).toEqual(['SPACE', '1']);
    expect(dots()).toEqual(['now', '-', '-', '-', '-', '-', '-']);
    const close = screen.getByRole('button', { name: 'Close the Get started guide' });
    expect(close.getAttribute('tabindex')).toBe('-1');
    expect(close.getAttribute('title')).toBe('Close (reopen it from the ? guide)');
  });

  it('advances max(0, 1200 − shown) + 600 ms after a step is done', () => {
    const view = render(card(START));
    advance(300);
    view.rerender(card(DONE_AT[0]));
    expect(document.querySelector('.get-started-step')?.className).toBe('get-started-step ticked');
    expect(screen.getByLabelText('done').textContent).toBe('✓');
    expect(dots()[0]).toBe('done');
    advance(1499);
    expect(counter()).toBe('1 of 7');
    advance(1);
    expect(counter()).toBe('2 of 7');
    expect(stepTitle()).toBe('Play Deck A');
    expect(dots()).toEqual(['done', 'now', '-', '-', '-', '-', '-']);

    // Shown long enough already: only the 600 ms tick pause.
    advance(5000);
    view.rerender(card(DONE_AT[1]));
    advance(599);
    expect(counter()).toBe('2 of 7');
    advance(1);
    expect(counter()).toBe('3 of 7');
  });

  it('never advances on a condition held 500 ms and lost', () => {
    const view = render(card(START));
    advance(5000);
    view.rerender(card({ ...DONE_AT[0] }));
    advance(1800);
    view.rerender(card(DONE_AT[1]));
    advance(500);
    view.rerender(card({ ...DONE_AT[1], A: { ...DONE_AT[1].A, playing: false } }));
    advance(10_000);
    expect(counter()).toBe('2 of 7');
    expect(dots()[1]).toBe('now');
  });

  it('follows deck B when it is loaded first and silences deck A', () => {
    const view = render(card(START));
    view.rerender(card({ ...START, B: { ...IDLE, loaded: true } }));
    expect(onSilence).toHaveBeenCalledExactlyOnceWith('A');
    advance(1800);
    expect(stepText()).toBe('Play Deck BPress L.');
    view.rerender(card({ ...START, B: { ...IDLE, loaded: true, playing: true } }));
    advance(1800);
    expect(stepText()).toBe(
      'Load the second trackPress SPACE, pick “Night Shift” from Learn, then press 1.',
    );
    view.rerender(card({ ...START, A: { ...IDLE, loaded: true }, B: { ...IDLE, playing: true } }));
    expect(onSilence).toHaveBeenCalledOnce();
  });

  it('leaves a deck that already plays alone', () => {
    const view = render(card(START));
    view.rerender(card({ ...START, A: { ...IDLE, playing: true }, B: { ...IDLE, loaded: true } }));
    expect(onSilence).not.toHaveBeenCalled();
  });

  it.each([
    [3, 'Sync Deck B and start itPress Shift+; to match the beat, then L right on a big notch.'],
    [4, 'Bring Deck B inRaise its volume with Y (hold Shift to go straight to full).'],
  ])('names Shift in words in step %i off the Mac', (done, text) => {
    walk(done);
    expect(stepText()).toContain(text);
  });

  it('walks all seven steps, then says done and finishes 6 s later', () => {
    const view = walk(6);
    expect(counter()).toBe('7 of 7');
    expect(stepText()).toBe('Fade Deck A outSlide the crossfader to B with →.');
    view.rerender(card({ ...DONE_AT[5], crossfaderOn: false }));
    expect(stepText()).toBe('Fade Deck A outLower Deck A’s volume with G.');
    view.rerender(card(DONE_AT[6]));
    advance(1800);
    expect(counter()).toBe('done');
    expect(document.querySelector('.get-started-step')).toBeNull();
    expect(document.querySelector('.get-started-finished')?.textContent).toBe(
      'That’s your first mix.Keep going with the starter crates or your own music. This guide is in the ? menu if you want it again.',
    );
    expect(dots()).toEqual(['done', 'done', 'done', 'done', 'done', 'done', 'done']);
    advance(5999);
    expect(onFinish).not.toHaveBeenCalled();
    advance(1);
    expect(onFinish).toHaveBeenCalledExactlyOnceWith('done');
  });

  it('closes as dismissed before the end and as done after it', () => {
    const early = walk(1);
    fireEvent.click(screen.getByRole('button', { name: 'Close the Get started guide' }));
    expect(onFinish).toHaveBeenCalledExactlyOnceWith('dismissed');
    early.unmount();

    onFinish.mockClear();
    walk(7);
    fireEvent.click(screen.getByRole('button', { name: 'Close the Get started guide' }));
    advance(6000);
    expect(onFinish).toHaveBeenCalledExactlyOnceWith('done');
  });

  it('nudges after 14 s without a press, then no sooner than 25 s later', () => {
    render(card(START));
    const nudging = () => document.querySelector('aside')!.classList.contains('nudge');
    advance(13_000);
    fireEvent.keyDown(window, { key: 'x' });
    advance(13_000);
    expect(nudging()).toBe(false);
    fireEvent.pointerDown(document.body);
    advance(14_000);
    expect(nudging()).toBe(true);
    advance(1000);
    expect(nudging()).toBe(false);
    // Still idle: the next nudge waits for the 25 s gap.
    advance(23_000);
    expect(nudging()).toBe(false);
    advance(1000);
    expect(nudging()).toBe(true);
  });

  it('rises above the quick-load drawer', () => {
    render(card({ ...START, raised: true }));
    expect(screen.getByRole('complementary').className).toBe('get-started raised');
  });

  it('shows learning file names as text', () => {
    render(card({ ...START, learnFiles: ['X - <b>Bold</b>.mp3'] }));
    expect(stepText()).toContain('“<b>Bold</b>” from Learn');
    expect(document.querySelector('.get-started-step p b')).toBeNull();
  });

  // A finished card replaced within its 6 s (a restart from the ? guide) or closed never
  // reaches the console again; nor do its step timer and nudge clock.
  it('takes its timers with it when it is replaced or closed', () => {
    const view = walk(6);
    view.rerender(card(DONE_AT[6]));
    advance(1800);
    expect(counter()).toBe('done');
    view.rerender(card(DONE_AT[6], 1));
    expect(counter()).toBe('1 of 7');
    advance(6000);
    expect(onFinish).not.toHaveBeenCalled();

    view.rerender(card(DONE_AT[0], 1));
    view.unmount();
    const errors = vi.spyOn(console, 'error');
    advance(60_000);
    expect(vi.getTimerCount()).toBe(0);
    expect(errors).not.toHaveBeenCalled();
  });
});
