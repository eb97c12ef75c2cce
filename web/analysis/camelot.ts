// Camelot codes: a number 1 to 12 for the place on the circle of fifths and "A" for minor or
// "B" for major. Every key the page shows, stores or compares is one.

/** The 24 codes in the order the library offers them: 1A, 1B, 2A … 12B. */
export const CAMELOT_CODES: readonly string[] = Array.from(
  { length: 24 },
  (_, i) => `${Math.floor(i / 2) + 1}${i % 2 === 0 ? 'A' : 'B'}`,
);

export const NOTE_PITCH_CLASS: Readonly<Record<string, number>> = {
  C: 0,
  D: 2,
  E: 4,
  F: 5,
  G: 7,
  A: 9,
  B: 11,
};

export interface HarmonicRelation {
  /** 0 is the best match, 2 the weakest listed one. */
  rank: number;
  label: string;
}

const CODE = /^(\d+)([AB])$/;

/** The code of a note name ("A", "C#", "Db") and scale; only "minor" is minor. */
export function toCamelot(note: string, scale: string): string | null {
  const base = NOTE_PITCH_CLASS[note.charAt(0)];
  if (base === undefined) return null;
  const accidental = note.charAt(1) === '#' ? 1 : note.charAt(1) === 'b' ? -1 : 0;
  const pitchClass = (base + accidental + 12) % 12;
  const minor = scale === 'minor';
  // Seven semitones are one step round the circle of fifths; A minor and C major sit at 8.
  const number = (pitchClass * 7 + (minor ? 5 : 8)) % 12 || 12;
  return `${number}${minor ? 'A' : 'B'}`;
}

/** (number − 1) × 30 degrees; NaN for a malformed code, which callers must not use. */
export const camelotHue = (code: string) => (parseInt(code, 10) - 1) * 30;

/** How well a track in `to` mixes after one in `from`, or null when no relation is shown. */
export function harmonicRelation(from: string, to: string): HarmonicRelation | null {
  const a = CODE.exec(from);
  const b = CODE.exec(to);
  if (!a || !b) return null;
  const d = (Number(b[1]) - Number(a[1]) + 12) % 12;
  const same = a[2] === b[2];
  if (d === 0) {
    if (same) return { rank: 0, label: 'PERFECT' };
    return { rank: 1, label: b[2] === 'B' ? 'BRIGHTER' : 'DARKER' };
  }
  if (!same) return null;
  if (d === 1) return { rank: 1, label: '+1 LIFT' };
  if (d === 11) return { rank: 1, label: '\u22121 SETTLE' };
  if (d === 2) return { rank: 2, label: '+2 BOOST' };
  if (d === 7) return { rank: 2, label: 'KEY UP' };
  return null;
}

const positiveDegrees = (hue: number) => ((hue % 360) + 360) % 360;

/** Hue between the two decks' keys at crossfader position `mix` (0 is deck A), the short way. */
export function blendKeyHue(
  keyA: string | null | undefined,
  keyB: string | null | undefined,
  mix: number,
): number | null {
  if (!keyA && !keyB) return null;
  const hueA = camelotHue((keyA || keyB) as string);
  const hueB = camelotHue((keyB || keyA) as string);
  const diff = ((hueB - hueA + 540) % 360) - 180;
  return positiveDegrees(Math.round(hueA + (diff * mix) / 100));
}

/** Hue shift of the visuals for the blended key; 0 without keys. */
export function visualHueShift(
  keyA: string | null | undefined,
  keyB: string | null | undefined,
  mix: number,
): number {
  const hue = blendKeyHue(keyA, keyB, mix);
  if (hue === null) return 0;
  return positiveDegrees(Math.round(hue - (180 + (mix / 100) * 130)));
}
