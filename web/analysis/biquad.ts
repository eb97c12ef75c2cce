// A second-order section (Q = 1/√2) for the quick analysis's overview bands.

export type BiquadKind = 'lowpass' | 'highpass';

export class Biquad {
  private readonly b0: number;
  private readonly b1: number;
  private readonly b2: number;
  private readonly a1: number;
  private readonly a2: number;
  private x1 = 0;
  private x2 = 0;
  private y1 = 0;
  private y2 = 0;

  constructor(kind: BiquadKind, corner: number, sampleRate: number) {
    const w = (2 * Math.PI * corner) / sampleRate;
    const c = Math.cos(w);
    const alpha = Math.sin(w) / (2 * Math.SQRT1_2);
    const a0 = 1 + alpha;
    if (kind === 'lowpass') {
      this.b0 = this.b2 = (1 - c) / 2 / a0;
      this.b1 = (1 - c) / a0;
    } else {
      this.b0 = this.b2 = (1 + c) / 2 / a0;
      this.b1 = -(1 + c) / a0;
    }
    this.a1 = (-2 * c) / a0;
    this.a2 = (1 - alpha) / a0;
  }

  process(x: number): number {
    const y =
      this.b0 * x + this.b1 * this.x1 + this.b2 * this.x2 - this.a1 * this.y1 - this.a2 * this.y2;
    this.x2 = this.x1;
    this.x1 = x;
    this.y2 = this.y1;
    this.y1 = y;
    return y;
  }
}
