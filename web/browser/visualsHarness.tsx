// Mounts visual scenes in a plain page for the browser checks: the stage, or Liquid
// Vinyl with a fragment program of the check's choosing beside Memory Tunnel.
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import type { SceneAnalyser } from '../visuals/frameAnalyser';
import { LiquidVinylScene } from '../visuals/liquidVinyl';
import { MemoryTunnelScene } from '../visuals/memoryTunnel';
import { VisualStage } from '../visuals/VisualStage';
import type { SceneKind } from '../visuals/visualScenes';

/** An analyser that plays a loud low band. */
const loud: SceneAnalyser = {
  frequencyBinCount: 1024,
  fftSize: 2048,
  getByteFrequencyData: (target) => target.fill(200, 0, 120),
  getByteTimeDomainData: (target) => target.fill(128),
};

let root: Root | null = null;

function host(): HTMLElement {
  const element = document.createElement('div');
  element.style.cssText = 'position:relative;width:480px;height:270px';
  document.body.append(element);
  return element;
}

/** The full stage showing `kind`; returns a function that switches the scene. */
export function mountStage(kind: SceneKind) {
  root = createRoot(host());
  const show = (next: SceneKind) =>
    flushSync(() => root!.render(<VisualStage analyser={loud} mix={50} bpm={120} kind={next} />));
  show(kind);
  return show;
}

/** Liquid Vinyl (with this fragment program) and Memory Tunnel; returns the switch. */
export function mountPair(fragmentSource?: string) {
  root = createRoot(host());
  const show = (kind: 'liquid' | 'memory') =>
    flushSync(() =>
      root!.render(
        <section className="visual-stage">
          <LiquidVinylScene
            active={kind === 'liquid'}
            analyser={loud}
            mix={50}
            fragmentSource={fragmentSource}
          />
          <MemoryTunnelScene active={kind === 'memory'} analyser={loud} mix={50} bpm={120} />
        </section>,
      ),
    );
  show('liquid');
  return show;
}
