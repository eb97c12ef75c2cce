// Placeholder waveform scope: its row, deck label and the (empty) wave area.
import type { DeckId, DeckSnapshot } from './deckTypes';

export interface WaveformScopeProps {
  id: DeckId;
  data: DeckSnapshot;
  zoom: number;
  context: AudioContext | null;
  active: boolean;
  onNudge(direction: 1 | -1): void;
}

export function WaveformScope({ id, data }: WaveformScopeProps) {
  const bpm = data.analysis ? (data.analysis.bpm * data.rate).toFixed(1) : '—';
  return (
    <div className={`scope-row scope-${id.toLowerCase()}`}>
      <span className="scope-id">
        {id} <small>{bpm} BPM</small>
      </span>
      <div className="scope-wave" />
    </div>
  );
}
