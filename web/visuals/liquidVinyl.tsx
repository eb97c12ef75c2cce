// Liquid Vinyl: marbled pigment pooled on a record, drawn by one fragment program at 58 %
// of the displayed size; grooves spin with the bass, a pressure ring flashes on each hit,
// and the colours travel from teal to magenta to gold with the crossfader.
import { useRef } from 'react';
import { LIQUID_FRAGMENT, LIQUID_VERTEX } from './liquidVinylShader';
import { band, ease, frequencyBuffer, useLatest, type SceneProps } from './sceneKit';
import { sceneClass, useSceneLoop } from './sceneLoop';

export const LIQUID_RENDER_SCALE = 0.58;

export interface LiquidMusic {
  bass: number;
  mids: number;
  air: number;
  previousBass: number;
  hit: number;
}

export const createLiquidMusic = (): LiquidMusic => ({
  bass: 0,
  mids: 0,
  air: 0,
  previousBass: 0,
  hit: 0,
});

/** One drawn frame's smoothing and hit. */
export function updateLiquidMusic(music: LiquidMusic, bytes: Uint8Array): void {
  music.bass = ease(music.bass, band(bytes, 2, 12), 0.32);
  music.mids = ease(music.mids, band(bytes, 12, 62), 0.17);
  music.air = ease(music.air, band(bytes, 90, 280), 0.07);
  const rise = Math.max(0, music.bass - music.previousBass);
  music.previousBass = music.bass;
  if (rise > 0.018) music.hit = 1;
  music.hit *= 0.76;
}

const UNIFORMS = ['resolution', 'time', 'bass', 'mids', 'air', 'blend', 'hit'] as const;
type Uniforms = Record<(typeof UNIFORMS)[number], WebGLUniformLocation | null>;

function compile(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader {
  const shader = gl.createShader(type) as WebGLShader;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(shader);
    gl.deleteShader(shader);
    throw new Error(log || 'Liquid Vinyl shader failed');
  }
  return shader;
}

/** Compiles and links both stages; throws the compiler's or linker's log. */
export function buildLiquidProgram(
  gl: WebGL2RenderingContext,
  fragment: string = LIQUID_FRAGMENT,
): WebGLProgram {
  const vertexShader = compile(gl, gl.VERTEX_SHADER, LIQUID_VERTEX);
  let fragmentShader: WebGLShader;
  try {
    fragmentShader = compile(gl, gl.FRAGMENT_SHADER, fragment);
  } catch (error) {
    gl.deleteShader(vertexShader);
    throw error;
  }
  const program = gl.createProgram() as WebGLProgram;
  gl.attachShader(program, vertexShader);
  gl.attachShader(program, fragmentShader);
  gl.linkProgram(program);
  // The program keeps what it needs once linked.
  gl.deleteShader(vertexShader);
  gl.deleteShader(fragmentShader);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    const log = gl.getProgramInfoLog(program);
    gl.deleteProgram(program);
    throw new Error(log || 'Liquid Vinyl shader link failed');
  }
  return program;
}

export interface LiquidVinylProps extends SceneProps {
  /** Another fragment program, for checks of the failure path. */
  fragmentSource?: string;
}

export function LiquidVinylScene(props: LiquidVinylProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const latest = useLatest(props);
  useSceneLoop(canvas, {
    active: props.active,
    scale: () => LIQUID_RENDER_SCALE,
    minBacking: 2,
    paced: true,
    start(element) {
      const gl = element.getContext('webgl2', {
        antialias: false,
        powerPreference: 'high-performance',
      });
      if (!gl) throw new Error('Liquid Vinyl needs WebGL2, which this view does not offer');
      // A compile or link error throws here, before anything is drawn; the loop contains it.
      const program = buildLiquidProgram(gl, latest.current.fragmentSource);
      const buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
      const position = gl.getAttribLocation(program, 'p');
      const vertexArray = gl.createVertexArray();
      gl.bindVertexArray(vertexArray);
      gl.enableVertexAttribArray(position);
      gl.vertexAttribPointer(position, 2, gl.FLOAT, false, 0, 0);
      const uniforms = Object.fromEntries(
        UNIFORMS.map((name) => [name, gl.getUniformLocation(program, name)]),
      ) as Uniforms;
      const bytes = frequencyBuffer(latest.current.analyser);
      const music = createLiquidMusic();
      const start = performance.now();
      return {
        resize() {
          gl.viewport(0, 0, element.width, element.height);
        },
        frame(now) {
          const live = latest.current;
          live.analyser?.getByteFrequencyData(bytes);
          updateLiquidMusic(music, bytes);
          gl.useProgram(program);
          gl.bindVertexArray(vertexArray);
          gl.uniform2f(uniforms.resolution, element.width, element.height);
          gl.uniform1f(uniforms.time, Math.max(0, (now - start) / 1000));
          gl.uniform1f(uniforms.bass, music.bass);
          gl.uniform1f(uniforms.mids, music.mids);
          gl.uniform1f(uniforms.air, music.air);
          gl.uniform1f(uniforms.blend, (live.mix ?? 50) / 100);
          gl.uniform1f(uniforms.hit, music.hit);
          gl.drawArrays(gl.TRIANGLES, 0, 3);
        },
        stop() {
          gl.deleteVertexArray(vertexArray);
          gl.deleteBuffer(buffer);
          gl.deleteProgram(program);
        },
      };
    },
  });
  return (
    <canvas
      ref={canvas}
      className={sceneClass('liquid-vinyl', props.active)}
      aria-label="Colored liquid vinyl visual driven by the live mix"
    />
  );
}
