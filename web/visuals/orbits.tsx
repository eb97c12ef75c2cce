// Orbits: thin rings turning once per 4, 8, 16, 32 and 64 beats.
import { createModernScene, type ModernParams } from './modernScene';
import { TAU } from './sceneKit';
import { hash2 } from './sceneNoise';

const RATES = [4, 2, 1, 0.5, 0.25];

/** Ring D's angle after `beats` beats: rings turn once per 4 to 64 beats, odd ones backwards. */
export function orbitAngle(ring: number, beats: number): number {
  const rate = RATES[ring % 5] / 4;
  const angle = (beats * TAU * rate) / 4;
  return ring % 2 === 1 ? -angle : angle;
}

function drawOrbits({ g, w, h, t, music, bpm, accent, ink }: ModernParams) {
  g.fillStyle = 'rgba(5,5,7,.35)';
  g.fillRect(0, 0, w, h);
  const cx = w / 2;
  const cy = h / 2;
  const R = 0.42 * Math.min(w, h);
  const beats = (t * (bpm || 124)) / 60;
  for (let d = 0; d <= 8; d++) {
    const radius = R * (0.18 + 0.1 * d) * (1 + (music.kick * 0.04 * (9 - d)) / 9);
    const angle = orbitAngle(d, beats);
    const arc = Math.PI * (0.35 + 0.55 * hash2(d, 3));
    const lead = d === 4;
    g.strokeStyle = lead ? accent(64, 0.9) : ink(d % 3 === 0 ? 0.18 + 0.5 * music.mid : 0.18);
    g.lineWidth = lead ? 2 : 1;
    g.beginPath();
    g.arc(cx, cy, radius, angle, angle + arc);
    g.stroke();
    g.beginPath();
    g.arc(cx, cy, radius, angle + Math.PI, angle + Math.PI + 0.4 * arc);
    g.stroke();
    g.fillStyle = lead ? accent(72) : ink(0.8);
    g.beginPath();
    g.arc(cx + Math.cos(angle + arc) * radius, cy + Math.sin(angle + arc) * radius, 2.2, 0, TAU);
    g.fill();
  }
  g.fillStyle = accent(60, 0.15 + 0.35 * music.kick);
  g.beginPath();
  g.arc(cx, cy, 0.08 * R * (1 + 0.5 * music.kick), 0, TAU);
  g.fill();
}

export const OrbitsScene = createModernScene(
  'orbits',
  'Thin rings turning at beat, bar and phrase speeds',
  () => null,
  drawOrbits,
);
