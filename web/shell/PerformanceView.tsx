import type {
  DeckFxTag,
  DeckId,
  DeckSnapshot,
  JogRequest,
  LoadRequest,
  UnlinkRequest,
} from '../decks/deckTypes';
import { Deck } from '../decks/Deck';
import type { DeckEngine } from '../decks/DeckEngine';
import type { MixerGraph } from '../decks/useMixerGraph';
import { WaveformScope } from '../decks/WaveformScope';
import type { TempoFactors } from './consoleRules';
import { MixerStrip, type MixerStripProps } from './MixerStrip';
import { PanelBoundary } from './PanelBoundary';

type PerDeck<T> = Readonly<Record<DeckId, T>>;

export interface PerformanceViewProps {
  active: boolean;
  engines: PerDeck<DeckEngine>;
  phaseLocked: boolean;
  zoom: number;
  onZoom(zoom: number): void;
  snapshots: PerDeck<DeckSnapshot>;
  onScope: PerDeck<(snapshot: DeckSnapshot) => void>;
  context: AudioContext | null;
  graph: MixerGraph | null;
  loadRequests: PerDeck<LoadRequest | null>;
  jogRequest: JogRequest | null;
  onJog(deck: DeckId, direction: 1 | -1): void;
  unlinkRequest: UnlinkRequest;
  tempoFactors: TempoFactors;
  onSetBpm(deck: DeckId, bpm: number): void;
  nudgingDeck: DeckId | null;
  onToggleNudge(deck: DeckId): void;
  volumes: PerDeck<number>;
  onVolume(deck: DeckId, volume: number): void;
  onRequestLoad(deck: DeckId): void;
  fxTags: PerDeck<DeckFxTag>;
  mixer: Omit<MixerStripProps, 'volumes' | 'onVolume'>;
}

const ZOOMS = [8, 16, 32, 64];
const other = (deck: DeckId): DeckId => (deck === 'A' ? 'B' : 'A');

/** The master scope over the console row of Deck A, the mixer strip and Deck B. */
export function PerformanceView(props: PerformanceViewProps) {
  const { snapshots, graph } = props;
  const deck = (id: DeckId) => (
    <Deck
      id={id}
      engine={props.engines[id]}
      volume={props.volumes[id]}
      onVolumeChange={(volume) => props.onVolume(id, volume)}
      tempoFactor={props.tempoFactors[id]}
      onSetBpm={(bpm) => props.onSetBpm(id, bpm)}
      nudging={props.nudgingDeck === id}
      onToggleNudge={() => props.onToggleNudge(id)}
      context={props.context}
      destination={graph ? (id === 'A' ? graph.rackA : graph.rackB).input : null}
      onScope={props.onScope[id]}
      syncTarget={snapshots[other(id)]}
      loadRequest={props.loadRequests[id]}
      jogRequest={props.jogRequest}
      unlinkRequest={props.unlinkRequest}
      onRequestLoad={() => props.onRequestLoad(id)}
      fx={props.fxTags[id]}
    />
  );
  return (
    <div className={props.active ? 'performance-view active' : 'performance-view'}>
      <PanelBoundary name="SCOPE">
        <section className={`master-scope ${props.phaseLocked ? 'phase-locked' : ''}`}>
          <div className="scope-headline">
            <span>{props.phaseLocked ? '● Beats lined up' : ''}</span>
            <select
              aria-label="Waveform zoom"
              title="How many seconds of waveform to show"
              value={props.zoom}
              onChange={(event) => props.onZoom(Number(event.target.value))}
            >
              {ZOOMS.map((seconds) => (
                <option key={seconds} value={seconds}>
                  {seconds} s
                </option>
              ))}
            </select>
          </div>
          {(['A', 'B'] as const).map((id) => (
            <WaveformScope
              key={id}
              id={id}
              data={snapshots[id]}
              zoom={props.zoom}
              context={props.context}
              active={props.active}
              onNudge={(direction) => props.onJog(id, direction)}
            />
          ))}
        </section>
      </PanelBoundary>
      <div className="console">
        {deck('A')}
        <PanelBoundary name="MIXER">
          <MixerStrip {...props.mixer} volumes={props.volumes} onVolume={props.onVolume} />
        </PanelBoundary>
        {deck('B')}
      </div>
    </div>
  );
}
