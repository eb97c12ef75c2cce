import { describe, expect, it } from 'vitest';
import {
  artRandom,
  artSeed,
  camelotHue,
  drawTrackArt,
  ringCount,
  type ArtContext,
} from './trackArt';

/** A 2D context that writes down what is drawn. */
function recorder() {
  const log: string[] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 0,
    fillRect: () => log.push(`fill ${ctx.fillStyle}`),
    beginPath: () => log.push('path'),
    moveTo: (x: number, y: number) => log.push(`move ${x.toFixed(6)} ${y.toFixed(6)}`),
    lineTo: (x: number, y: number) => log.push(`line ${x.toFixed(6)} ${y.toFixed(6)}`),
    stroke: () => log.push(`stroke ${ctx.strokeStyle} ${ctx.lineWidth}`),
  };
  return { ctx: ctx as unknown as ArtContext, log };
}

const draw = (track: string, bpm: number, camelot: string) => {
  const { ctx, log } = recorder();
  drawTrackArt(ctx, track, bpm, camelot);
  return log;
};

describe('track art', () => {
  it('seeds with 32-bit FNV-1a and draws numbers in [0, 1)', () => {
    expect(artSeed('')).toBe(2166136261);
    expect(artSeed('a')).toBe(0xe40c292c); // FNV-1a 32 of "a"
    const random = artRandom(artSeed('Song.mp3'));
    const values = Array.from({ length: 1000 }, random);
    expect(values.every((v) => v >= 0 && v < 1)).toBe(true);
    expect(new Set(values).size).toBe(1000);
  });

  it.each([
    [0, 3],
    [60, 3],
    [120, 5],
    [123, 5],
    [123.5, 6],
    [146, 9],
  ])('at %s BPM draws %s rings', (bpm, rings) => {
    expect(ringCount(bpm)).toBe(rings);
    expect(draw('Song.mp3', bpm, '8A').filter((line) => line.startsWith('stroke'))).toHaveLength(
      rings,
    );
  });

  it('is grey on a near-black ground without a key, coloured by the key with one', () => {
    const grey = draw('Song.mp3', 0, '');
    expect(grey[0]).toBe('fill hsl(0, 0%, 10%)');
    expect(grey.filter((l) => l.startsWith('stroke')).every((l) => l.includes(', 0%,'))).toBe(true);
    expect(draw('Song.mp3', 0, '12B')[0]).toBe('fill hsl(330, 35%, 15%)');
    expect(draw('Song.mp3', 0, '3A')[0]).toBe('fill hsl(60, 35%, 10%)');
    expect(camelotHue('13')).toBeNull();
  });

  it('draws the same picture for the same name, tempo and key, another for another name', () => {
    expect(draw('Song.mp3', 128, '8A')).toEqual(draw('Song.mp3', 128, '8A'));
    expect(draw('Song.mp3', 128, '8A')).not.toEqual(draw('Song2.mp3', 128, '8A'));
  });
});
