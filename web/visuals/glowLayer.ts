// Glow without canvas shadow blur, which costs 1 to 1.7 ms per shape in the software
// renderer: the glowing shapes are drawn a second time, wider and fainter, into a layer at
// a quarter of the canvas's resolution, which is then laid over the canvas scaled up; the
// smooth scaling spreads it into a soft halo.
import type { Paint } from './sceneKit';

/** Layer pixels per canvas pixel, in each direction. */
export const GLOW_SCALE = 0.25;

export interface GlowLayer {
  /** The layer's context, cleared, drawing in the scene's layout pixels. */
  begin(w: number, h: number, ratio: number): Paint;
  /** Lays the layer over `target` (whose transform is in layout pixels). */
  composite(target: Paint, mode?: GlobalCompositeOperation): void;
}

export function createGlowLayer(): GlowLayer | null {
  const canvas = document.createElement('canvas');
  const g = canvas.getContext('2d');
  if (!g) return null;
  let scale = GLOW_SCALE;
  return {
    begin(w, h, ratio) {
      scale = ratio * GLOW_SCALE;
      const width = Math.max(1, Math.ceil(w * scale));
      const height = Math.max(1, Math.ceil(h * scale));
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      g.setTransform(1, 0, 0, 1, 0, 0);
      g.globalCompositeOperation = 'source-over';
      g.clearRect(0, 0, width, height);
      g.setTransform(scale, 0, 0, scale, 0, 0);
      return g;
    },
    composite(target, mode = 'lighter') {
      const previous = target.globalCompositeOperation;
      target.globalCompositeOperation = mode;
      target.imageSmoothingEnabled = true;
      target.imageSmoothingQuality = 'low';
      // Scaled back exactly as drawn (the layer may reach past the canvas's edge).
      target.drawImage(canvas, 0, 0, canvas.width / scale, canvas.height / scale);
      target.globalCompositeOperation = previous;
    },
  };
}

/**
 * The opacity that spreads a shadow's light over a wider band: a stroke of `width` with a
 * blur of `blur` becomes a band `width + 2 × blur` wide carrying the same light.
 */
export const spreadAlpha = (alpha: number, width: number, blur: number) =>
  (alpha * width) / (width + 2 * blur);
