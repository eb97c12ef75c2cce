import { describe, expect, it } from 'vitest';
import { pcmBuffer } from './testSignals';
import { toMono44k } from './toMono44k';

describe('toMono44k', () => {
  it('averages the channels and reads between samples linearly', async () => {
    // 88.2 kHz: output sample y reads input position 2y.
    const left = Float32Array.from({ length: 8 }, (_, i) => i);
    const right = Float32Array.from({ length: 8 }, (_, i) => -i / 2);
    const out = await toMono44k(pcmBuffer([left, right], 88200));
    expect(Array.from(out)).toEqual([0, 0.5, 1, 1.5]);
  });

  it('interpolates at 22,050 Hz and holds the last sample at the end', async () => {
    const mono = Float32Array.from([0, 1, 2, 3]);
    const out = await toMono44k(pcmBuffer([mono], 22050));
    expect(Array.from(out)).toEqual([0, 0.5, 1, 1.5, 2, 2.5, 3, 3]);
  });

  it('keeps at most the first 360 s', async () => {
    const long = new Float32Array(48000 * 361);
    const out = await toMono44k(pcmBuffer([long], 48000));
    expect(out.length).toBe(360 * 44100);
  });
});
