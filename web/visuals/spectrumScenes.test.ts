import { describe, expect, it } from 'vitest';
import { ringLight, setupDotField, updateDotField } from './dotField';
import { setupFlow, stepFlow, FLOW_PARTICLES } from './flow';
import { typeFooter, typeLines } from './kineticType';
import { accentColour, createMusicTracker, updateMusic } from './modernScene';
import { orbitAngle } from './orbits';
import { pushRidgelineRow, RIDGELINE_ROWS, setupRidgeline } from './ridgeline';

/** Frequency bytes whose bass band (bins 1 to 7) reads `bass`. */
const bassBytes = (bass: number) => {
  const bytes = new Uint8Array(1024);
  bytes.fill(Math.round(bass * 255), 1, 8);
  return bytes;
};

describe('the spectrum scenes’ music', () => {
  // Each row: band values at frame times (s); the frames with an onset.
  it.each([
    [
      'a rise of 10/255 (0.039) is no onset',
      [
        [0, 0],
        [0.05, 10 / 255],
      ],
      [],
    ],
    [
      'one of 11/255 (0.043) is',
      [
        [0, 0],
        [0.05, 11 / 255],
      ],
      [1],
    ],
    [
      'the bass must keep rising: a plateau is none',
      [
        [0, 0],
        [0.05, 0.2],
        [0.1, 0.2],
      ],
      [1],
    ],
    [
      'a second rise 0.15 s later is none',
      [
        [0, 0],
        [0.3, 0.2],
        [0.4, 0],
        [0.45, 0.3],
      ],
      [1],
    ],
    [
      'one 0.25 s later is',
      [
        [0, 0],
        [0.3, 0.2],
        [0.5, 0],
        [0.55, 0.3],
      ],
      [1, 3],
    ],
    [
      'silence has none',
      [
        [0, 0],
        [0.5, 0],
        [1, 0],
      ],
      [],
    ],
  ] as const)('%s', (_, frames, onsets) => {
    const tracker = createMusicTracker();
    const seen: number[] = [];
    let last = 0;
    frames.forEach(([t, bass], i) => {
      updateMusic(tracker, bassBytes(bass), t, Math.min(0.05, t - last));
      last = t;
      if (tracker.music.onset) seen.push(i);
    });
    expect(seen).toEqual(onsets);
  });

  it('a kick falls to 0.4 % a second', () => {
    const tracker = createMusicTracker();
    updateMusic(tracker, bassBytes(0), 0, 0);
    updateMusic(tracker, bassBytes(0.5), 0.3, 0);
    expect(tracker.music.kick).toBe(1);
    for (let k = 1; k <= 20; k++) updateMusic(tracker, bassBytes(0.5), 0.3 + k * 0.05, 0.05);
    expect(tracker.music.kick).toBeCloseTo(0.004, 6);
  });

  it('reads bands and a 64-point spectrum dense in the low end', () => {
    const bytes = new Uint8Array(1024);
    bytes.fill(255, 8, 60);
    bytes[401] = 51;
    bytes[1] = 102;
    const tracker = createMusicTracker();
    updateMusic(tracker, bytes, 0, 0);
    expect(tracker.music.mid).toBe(1);
    expect(tracker.music.hat).toBe(0);
    expect(tracker.music.spectrum[63]).toBeCloseTo(0.2);
    expect(tracker.music.spectrum[0]).toBeCloseTo(0.4);
  });

  it.each([
    [null, 'hsla(205,35%,62%,1)'],
    [undefined, 'hsla(205,35%,62%,1)'],
    [0, 'hsla(0,70%,62%,1)'],
    [345, 'hsla(345,70%,62%,1)'],
  ])('the accent for key hue %s is %s', (hue, want) => {
    expect(accentColour(hue)()).toBe(want);
    expect(accentColour(hue)(70, 0.5)).toBe(want.replace('62%,1', '70%,0.5'));
  });
});

describe('Ridgeline', () => {
  /** Times of the rows stored over `seconds`, frames every millisecond. */
  const rowTimes = (bpm: number, seconds = 1) => {
    const state = setupRidgeline();
    const times: number[] = [];
    for (let ms = 0; ms <= seconds * 1000; ms++) {
      if (pushRidgelineRow(state, ms / 1000, bpm, new Float32Array(64))) times.push(ms);
    }
    return times;
  };

  it.each([
    [120, 125],
    [0, 60000 / 124 / 4],
    [150, 100],
  ])('at %s BPM stores a row every sixteenth (%f ms)', (bpm, sixteenth) => {
    const times = rowTimes(bpm);
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    expect(gaps.every((gap) => gap >= sixteenth - 0.5 && gap <= sixteenth + 1)).toBe(true);
  });

  it('keeps at most 34 rows, newest first', () => {
    const state = setupRidgeline();
    for (let k = 1; k <= 40; k++) {
      pushRidgelineRow(state, k, 120, new Float32Array(64).fill(k));
    }
    expect(state.rows).toHaveLength(RIDGELINE_ROWS);
    expect([state.rows[0][0], state.rows[33][0]]).toEqual([40, 7]);
  });
});

describe('Dot Field', () => {
  it('adds a ring per onset near the middle and lets it go after 2.5 s', () => {
    const state = setupDotField();
    updateDotField(state, 1, true);
    updateDotField(state, 1.5, false);
    expect(state.rings).toHaveLength(1);
    const [ring] = state.rings;
    expect(Math.abs(ring.x - 0.5)).toBeLessThanOrEqual(0.15);
    expect(Math.abs(ring.y - 0.5)).toBeLessThanOrEqual(0.15);
    // The ring's crest lies at radius 0.05 + age × 0.45.
    const crest = ringLight(state.rings, 2, ring.x + 0.5, ring.y, 1);
    const off = ringLight(state.rings, 2, ring.x + 0.3, ring.y, 1);
    expect(crest).toBeCloseTo(1 - 1 / 2.5);
    expect(off).toBeLessThan(0.01);
    updateDotField(state, 3.6, false);
    expect(state.rings).toHaveLength(0);
  });
});

describe('Orbits', () => {
  it.each([
    [0, 4],
    [1, 8],
    [2, 16],
    [3, 32],
    [4, 64],
    [5, 4],
  ])('ring %i turns once in %i beats, odd rings backwards', (ring, beats) => {
    expect(Math.abs(orbitAngle(ring, beats))).toBeCloseTo(2 * Math.PI);
    expect(Math.sign(orbitAngle(ring, 1))).toBe(ring % 2 === 1 ? -1 : 1);
  });
});

describe('Flow', () => {
  it('moves 2,600 particles by 0.6 px a frame in silence; one leaving starts anew', () => {
    let seed = 1;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const state = setupFlow(400, 300, random);
    expect(state.x).toHaveLength(FLOW_PARTICLES);
    const accent = state.accent.reduce((sum, v) => sum + v, 0) / FLOW_PARTICLES;
    expect(accent).toBeGreaterThan(0.09);
    expect(accent).toBeLessThan(0.15);
    state.x[0] = 401;
    state.y[0] = 150;
    stepFlow(state, 400, 300, 0, { bass: 0, kick: 0 }, random);
    for (let i = 1; i < 50; i++) {
      if (state.reborn[i]) continue;
      const step = Math.hypot(state.x[i] - state.fromX[i], state.y[i] - state.fromY[i]);
      expect(step).toBeCloseTo(0.6, 3);
    }
    expect(state.reborn[0]).toBe(1);
    expect(state.x[0]).toBeLessThanOrEqual(400);
  });
});

describe('Type', () => {
  it.each([
    ['Abc Defgh Ijkl', ['ABC DEFGH', 'IJKL']],
    ['Song', ['SONG']],
    ['', ['CORVALANE']],
    ['   ', ['CORVALANE']],
    ['Ab Cd', ['AB', 'CD']],
    ['aaaa bb cc', ['AAAA', 'BB CC']],
    ['one  two\tthree', ['ONE TWO', 'THREE']],
  ])('%j is set as %j', (title, lines) => {
    expect(typeLines(title)).toEqual(lines);
  });

  it.each([
    [120, '8A', '120.0 BPM · 8A'],
    [0, '8A', '8A'],
    [127.45, '', '127.5 BPM'],
    [0, '', ''],
  ])('the footer for %s BPM and %j reads %j', (bpm, key, want) => {
    expect(typeFooter(bpm, key)).toBe(want);
  });
});
