// The projector's stage: all thirteen scenes mounted at all times, only the chosen one
// running; the stylesheet cross-fades between them and turns their colours.
import type { CSSProperties } from 'react';
import { AfterimageDancerScene } from './afterimageDancer';
import { DotFieldScene } from './dotField';
import { FlowScene } from './flow';
import { FourthOrigamiScene } from './fourthOrigami';
import type { SceneAnalyser } from './frameAnalyser';
import { HalftoneSunScene } from './halftoneSun';
import { InfiniteKaleidoscopeScene } from './infiniteKaleidoscope';
import { KineticTypeScene } from './kineticType';
import { LiquidVinylScene } from './liquidVinyl';
import { MemoryTunnelScene } from './memoryTunnel';
import { NeonDinoRunnerScene } from './neonDinoRunner';
import { OrbitsScene } from './orbits';
import { RhythmCreatureScene } from './rhythmCreature';
import { RidgelineScene } from './ridgeline';
import type { SceneKind } from './visualScenes';
import './visuals.css';

export interface VisualStageProps {
  analyser: SceneAnalyser | null;
  mix: number;
  hueShift?: number;
  accentHue?: number | null;
  title?: string;
  keyLabel?: string;
  bpm: number;
  kind: SceneKind;
}

export function VisualStage({
  analyser,
  mix,
  hueShift = 0,
  accentHue = null,
  title = '',
  keyLabel = '',
  bpm,
  kind,
}: VisualStageProps) {
  const spectrum = { analyser, bpm, accentHue, title, keyLabel };
  const style = { '--visual-hue-shift': `${hueShift}deg` } as CSSProperties;
  return (
    <section className={`visual-stage visual-${kind}`} style={style}>
      <RidgelineScene active={kind === 'ridgeline'} {...spectrum} />
      <DotFieldScene active={kind === 'dots'} {...spectrum} />
      <OrbitsScene active={kind === 'orbits'} {...spectrum} />
      <FlowScene active={kind === 'flow'} {...spectrum} />
      <KineticTypeScene active={kind === 'type'} {...spectrum} />
      <HalftoneSunScene active={kind === 'halftone'} {...spectrum} />
      <LiquidVinylScene active={kind === 'liquid'} analyser={analyser} mix={mix} />
      <MemoryTunnelScene active={kind === 'memory'} analyser={analyser} mix={mix} bpm={bpm} />
      <RhythmCreatureScene active={kind === 'creature'} analyser={analyser} mix={mix} />
      <FourthOrigamiScene active={kind === 'origami'} analyser={analyser} mix={mix} bpm={bpm} />
      <NeonDinoRunnerScene active={kind === 'wavetable'} analyser={analyser} mix={mix} bpm={bpm} />
      <AfterimageDancerScene active={kind === 'atlas'} analyser={analyser} mix={mix} bpm={bpm} />
      <InfiniteKaleidoscopeScene
        active={kind === 'kaleidoscope'}
        analyser={analyser}
        mix={mix}
        bpm={bpm}
      />
    </section>
  );
}
