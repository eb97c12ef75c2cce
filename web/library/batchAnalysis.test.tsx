import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectKey } from '../analysis/keyDetection';
import { analyzeRhythmOnce } from '../analysis/rhythmOnce';
import { mockCommandChannel, refuse, type CommandChannel } from '../bridge/mockCommandChannel';
import type { AnalysisResult, CrateInfo } from '../bridge/types';
import { analyzeCrate, ANALYZE_CONCURRENCY } from './batchAnalysis';
import { CrateBrowser } from './CrateBrowser';

// Key, loudness, quick tempo and the worker have tests of their own; here they answer at once.
vi.mock('../analysis/keyDetection', () => ({ detectKey: vi.fn(async () => '8A') }));
vi.mock('../analysis/loudness', () => ({ trackLoudness: vi.fn(async () => -9) }));
vi.mock('../analysis/quickAnalysis', () => ({ analyzeFast: vi.fn(async () => ({ bpm: 120 })) }));
vi.mock('../analysis/rhythmOnce', () => ({ analyzeRhythmOnce: vi.fn() }));

const CRATE: CrateInfo = { name: 'House', tracks: ['a.mp3', 'b.mp3', 'c.mp3'] };

const native = (bpm: number): AnalysisResult =>
  ({
    bpm,
    anchor: 0.2,
    barPhase: 0,
    durationSeconds: 8,
    confidence: { grid_fit: 0.95, tempo_drift_bpm: 0.02, bar_margin: 0.4 },
  }) as AnalysisResult;

const context = {
  decodeAudioData: vi.fn(async () => ({ duration: 8 }) as AudioBuffer),
} as unknown as BaseAudioContext;

const stored = (kind: 'bpm' | 'bpm-engine' | 'key', file: string) =>
  localStorage.getItem(`corvalane-track-${kind}:${file}`);

/** Answers analyze_beats from `answers` by track, each call held until the test lets it go. */
function heldAnalyses(channel: CommandChannel, answers: Record<string, AnalysisResult | string>) {
  const waiting: (() => void)[] = [];
  let inFlight = 0;
  let most = 0;
  channel.answer('analyze_beats', ({ track }: Record<string, unknown>) => {
    inFlight += 1;
    most = Math.max(most, inFlight);
    return new Promise((resolve) =>
      waiting.push(() => {
        inFlight -= 1;
        const answer = answers[track as string];
        resolve(typeof answer === 'string' ? refuse(answer) : answer);
      }),
    );
  });
  return {
    most: () => most,
    /** Lets every waiting analysis answer, until none is left. */
    async drain() {
      while (waiting.length > 0) {
        waiting.shift()!();
        await vi.advanceTimersByTimeAsync(0);
      }
    },
  };
}

function display() {
  const seen = { statuses: [] as string[], progress: [] as string[], redraws: 0 };
  return {
    seen,
    setStatus: (status: string) => seen.statuses.push(status),
    setProgress: (text: string) => seen.progress.push(text),
    redraw: () => (seen.redraws += 1),
  };
}

let channel: CommandChannel;
beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'requestAnimationFrame'],
  });
  // jsdom draws no canvas; the art is tested on its own.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
  localStorage.clear();
  vi.clearAllMocks();
  vi.mocked(analyzeRhythmOnce).mockReset();
  channel = mockCommandChannel({
    library_stamp: 1,
    list_crates: [CRATE],
    read_track: new Uint8Array([1]).buffer,
  });
});
afterEach(() => vi.useRealTimers());

describe('crate-wide batch analysis', () => {
  it('analyses three new tracks, two native analyses at a time: 0/3 to BPM READY 3', async () => {
    const analyses = heldAnalyses(channel, {
      'a.mp3': native(124.04),
      'b.mp3': native(128),
      'c.mp3': native(90.55),
    });
    const ui = display();
    const batch = analyzeCrate(CRATE, context, ui);
    await vi.advanceTimersByTimeAsync(0);
    await analyses.drain();
    await batch;
    expect(ui.seen.progress[0]).toBe('0/3');
    expect(ui.seen.progress.at(-1)).toBe('3/3');
    expect(ui.seen.statuses).toEqual(['BPM READY 3']);
    expect(analyses.most()).toBe(ANALYZE_CONCURRENCY);
    expect(channel.argsOf('analyze_beats')[0]).toEqual({
      crateName: 'House',
      track: 'a.mp3',
      priority: false,
    });
    expect(CRATE.tracks.map((file) => stored('bpm', file))).toEqual(['124', '128', '90.6']);
    expect(CRATE.tracks.map((file) => stored('bpm-engine', file))).toEqual([
      'METER_LINE',
      'METER_LINE',
      'METER_LINE',
    ]);
    expect(CRATE.tracks.map((file) => stored('key', file))).toEqual(['8A', '8A', '8A']);
  });

  it('counts a track whose native analysis and worker fallback both fail', async () => {
    vi.mocked(analyzeRhythmOnce).mockImplementation(async (_, referenceBpm) => {
      if (referenceBpm === 120) throw 'Essentia analysis timed out';
      throw new Error('not asked');
    });
    const analyses = heldAnalyses(channel, {
      'a.mp3': native(124),
      'b.mp3': 'LOW GRID FIT 40',
      'c.mp3': native(126),
    });
    const ui = display();
    const batch = analyzeCrate(CRATE, context, ui);
    await vi.advanceTimersByTimeAsync(0);
    await analyses.drain();
    await batch;
    expect(ui.seen.statuses).toEqual(['BPM READY 2 · 1 FAILED']);
    expect(ui.seen.progress.at(-1)).toBe('3/3');
    expect(stored('bpm', 'b.mp3')).toBeNull();
  });

  it('takes the worker tempo when the native analysis is refused', async () => {
    vi.mocked(analyzeRhythmOnce).mockResolvedValue({
      bpm: 127.96,
      beats: [0.5],
      downbeats: [0.5],
      kickConfidence: 0.5,
      barConfidence: 0.5,
      gridOffset: 0,
    });
    const analyses = heldAnalyses(channel, { 'a.mp3': 'IMPLAUSIBLE BPM' });
    const ui = display();
    const batch = analyzeCrate({ name: 'House', tracks: ['a.mp3'] }, context, ui);
    await vi.advanceTimersByTimeAsync(0);
    await analyses.drain();
    await vi.advanceTimersToNextFrame();
    await batch;
    expect(analyses.most()).toBe(1);
    expect([stored('bpm', 'a.mp3'), stored('bpm-engine', 'a.mp3')]).toEqual(['128', 'ESSENTIA']);
    expect(ui.seen.statuses).toEqual(['BPM READY 1']);
  });

  it('skips what is known: native tempi with keys at once, worker tempi kept on refusal', async () => {
    localStorage.setItem('corvalane-track-bpm:a.mp3', '124');
    localStorage.setItem('corvalane-track-bpm-engine:a.mp3', 'METER_LINE');
    localStorage.setItem('corvalane-track-key:a.mp3', '8A');
    const ui = display();
    await analyzeCrate({ name: 'House', tracks: ['a.mp3'] }, context, ui);
    expect(ui.seen).toEqual({ statuses: ['ALL BPM READY'], progress: [], redraws: 0 });

    localStorage.setItem('corvalane-track-bpm:b.mp3', '126.5');
    localStorage.setItem('corvalane-track-bpm-engine:b.mp3', 'ESSENTIA');
    localStorage.setItem('corvalane-track-key:b.mp3', '9A');
    const analyses = heldAnalyses(channel, { 'b.mp3': 'Meter Line analysis timed out' });
    const batch = analyzeCrate({ name: 'House', tracks: ['a.mp3', 'b.mp3'] }, context, ui);
    await vi.advanceTimersByTimeAsync(0);
    await analyses.drain();
    await batch;
    expect(channel.argsOf('analyze_beats').map((args) => args.track)).toEqual(['b.mp3']);
    expect(analyzeRhythmOnce).not.toHaveBeenCalled();
    expect(stored('bpm', 'b.mp3')).toBe('126.5');
    expect(ui.seen.statuses.at(-1)).toBe('BPM READY 1');
  });

  it('runs from the browser: the button shows the progress and the rows fill in', async () => {
    vi.mocked(detectKey).mockResolvedValueOnce('11B');
    const analyses = heldAnalyses(channel, { 'a.mp3': native(124) });
    channel.answer('list_crates', [{ name: 'House', tracks: ['a.mp3'] }]);
    render(
      <CrateBrowser
        isActive={false}
        context={context as AudioContext}
        deckPlaying={{ A: false, B: false }}
        deckTracks={{}}
        onLoad={vi.fn()}
        onSelectLive={vi.fn()}
        navigationArea="tracks"
        onNavigationAreaChange={vi.fn()}
        emptyLibrary={() => <p />}
      />,
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    const button = screen.getByRole('button', { name: 'ANALYZE BPM + KEY' });
    fireEvent.click(button);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect([button.textContent, (button as HTMLButtonElement).disabled]).toEqual([
      'ANALYZING 0/1',
      true,
    ]);
    await act(() => analyses.drain());
    expect([button.textContent, (button as HTMLButtonElement).disabled]).toEqual([
      'ANALYZE BPM + KEY',
      false,
    ]);
    expect(document.querySelector('[data-track="a.mp3"] .track-meta')!.textContent).toBe(
      '11B124.0 BPM',
    );
  });
});
