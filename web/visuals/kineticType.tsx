// Type: the playing track's name as kinetic type, stretched by the bass, flashing every
// fourth kick.
import { createModernScene, type ModernParams } from './modernScene';

export interface TypeState {
  kicks: number;
}

/** The title's words in upper case on one line, or on two split where the halves match best. */
export function typeLines(title: string): string[] {
  const words = (title || 'CORVALANE').toUpperCase().split(/\s+/).filter(Boolean);
  if (words.length < 2) return [words.join(' ') || 'CORVALANE'];
  let best = 1;
  let bestDifference = Infinity;
  for (let at = 1; at < words.length; at++) {
    const first = words.slice(0, at).join(' ').length;
    const second = words.slice(at).join(' ').length;
    const difference = Math.abs(first - second);
    if (difference < bestDifference) {
      best = at;
      bestDifference = difference;
    }
  }
  return [words.slice(0, best).join(' '), words.slice(best).join(' ')];
}

/** The footer: tempo with one decimal (when known) and the key, joined by " · ". */
export function typeFooter(bpm: number, keyLabel: string): string {
  return [bpm ? `${bpm.toFixed(1)} BPM` : '', keyLabel].filter(Boolean).join(' · ');
}

const FAMILY = '-apple-system,Helvetica,sans-serif';

function drawType(
  { g, w, h, music, bpm, title, keyLabel, accent, ink }: ModernParams,
  state: TypeState,
) {
  if (music.onset) state.kicks += 1;
  g.fillStyle = '#050507';
  g.fillRect(0, 0, w, h);
  const lines = typeLines(title);
  const two = lines.length === 2;
  let size = (two ? 0.34 : 0.42) * h;
  g.font = `800 ${size}px ${FAMILY}`;
  const widest = Math.max(...lines.map((line) => g.measureText(line).width));
  if (widest > 0.86 * w) {
    size *= (0.86 * w) / widest;
    g.font = `800 ${size}px ${FAMILY}`;
  }
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  const stretch = 1 + 0.25 * music.bass + 0.08 * music.kick;
  const flash = state.kicks % 4 === 1;
  lines.forEach((line, i) => {
    const y = two ? h * (0.33 + 0.36 * i) : h / 2;
    g.save();
    g.translate(w / 2, y);
    g.scale(1, stretch);
    g.lineWidth = 1;
    for (let e = 3; e >= 1; e--) {
      g.strokeStyle = ink(0.08 * e);
      g.strokeText(line, (i === 0 ? 1 : -1) * e * 6 * music.mid, 0);
    }
    if (flash && i === 0) {
      g.fillStyle = accent(62, music.kick);
      g.fillText(line, 0, 0);
    }
    g.lineWidth = 1.4;
    g.strokeStyle = i === 1 ? accent(64) : ink(0.9);
    g.strokeText(line, 0, 0);
    g.restore();
  });
  const footer = typeFooter(bpm, keyLabel);
  if (footer) {
    g.fillStyle = ink(0.5);
    g.font = `500 ${0.035 * h}px ui-monospace,monospace`;
    g.textAlign = 'left';
    g.fillText(footer, 0.04 * w, 0.93 * h);
  }
}

export const KineticTypeScene = createModernScene(
  'kinetic-type',
  "The playing track's name as kinetic type",
  (): TypeState => ({ kicks: 0 }),
  drawType,
);
