import { useEffect, useRef } from 'react';
import { ART_SIZE, drawTrackArt } from './trackArt';

/** A small canvas of the track's art, redrawn only when its track, tempo or key changes. */
export function TrackArt({
  track,
  bpm = 0,
  camelot = '',
}: {
  track: string;
  bpm?: number;
  camelot?: string;
}) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const ratio = window.devicePixelRatio || 1;
    element.width = Math.round(ART_SIZE * ratio);
    element.height = Math.round(ART_SIZE * ratio);
    const ctx = element.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    drawTrackArt(ctx, track, bpm, camelot);
  }, [track, bpm, camelot]);
  return (
    <canvas
      ref={canvas}
      className="track-art"
      aria-hidden="true"
      style={{ width: ART_SIZE, height: ART_SIZE }}
    />
  );
}
