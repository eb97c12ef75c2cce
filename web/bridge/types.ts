// Page shapes of the records the native commands and events carry. Native records keep
// their snake_case keys; progress and onboarding records are camelCase.

export interface CrateInfo {
  name: string;
  tracks: string[];
}

export interface AnalysisConfidence {
  bar_margin: number;
  beat_activation: number;
  downbeat_agreement: number;
  grid_fit: number;
  overall: number;
  phase_mass: number[];
  residual_rms_ms: number;
  tempo_drift_bpm: number | null;
}

export interface AnalysisResult {
  analyzedSeconds: number;
  anchor: number;
  barPhase: number;
  beatsPerBar: number;
  bpm: number;
  confidence: AnalysisConfidence;
  durationSeconds: number;
  firstDownbeat: number;
  integerSnapped: boolean;
  peakRssMb: number;
  phaseRefineMs: number;
  tempoCorrection: 'none' | 'doubled' | 'halved';
  timingMs: { decode: number; mel: number; predict: number };
  version: string;
  wallMs?: number;
}

export interface PreviewItem {
  id: string;
  title: string;
  url: string;
  duration: number | null;
  already_imported: boolean;
}

export interface ImportPreview {
  source_url: string;
  title: string;
  item_count: number;
  estimated_bytes: number;
  available_bytes: number;
  already_imported: number;
  items: PreviewItem[];
}

export type ImportItemStatus =
  'pending' | 'processing' | 'downloading' | 'complete' | 'skipped' | 'failed';

export interface ImportItem {
  id: string;
  title: string;
  url: string;
  duration: number | null;
  status: ImportItemStatus;
  progress: number;
  eta_seconds?: number | null;
  file?: string | null;
  error?: string | null;
}

export type ImportJobStatus =
  'queued' | 'processing' | 'downloading' | 'paused' | 'canceled' | 'complete' | 'partial';

export interface ImportJob {
  id: number;
  source_url: string;
  title: string;
  crate_name: string;
  status: ImportJobStatus;
  message: string;
  created_at: number;
  items: ImportItem[];
}

export interface StarterZip {
  url: string;
  size: number;
  sha256: string;
}

export interface StarterTrack {
  file: string;
  bpm: number;
  key: string;
}

export interface StarterCrate {
  id: string;
  name: string;
  description?: string;
  zip: StarterZip;
  tracks: StarterTrack[];
  bpmRange?: [number, number];
}

export interface StarterManifest {
  crates: StarterCrate[];
}

export interface StarterProgress {
  id: string;
  crateName: string;
  received: number;
  totalBytes: number;
  state: 'downloading' | 'unpacking' | 'done' | 'cancelled' | 'failed';
  error: string | null;
}

export type GuideState = 'pending' | 'done' | 'dismissed';

export interface OnboardingView {
  guide: GuideState;
  learnCrate: string | null;
  learnTracks: StarterTrack[];
}

/** A deck or console key caught by the native key monitor. */
export interface NativeTransportKey {
  key: string;
  code: string;
  shift: boolean;
  phase: 'down' | 'up';
  sequence: number;
}

/** A drag over the window: `point` in CSS pixels (null once it left); `paths` only on a drop. */
export interface DragDropUpdate {
  point: { x: number; y: number } | null;
  paths: string[];
}
