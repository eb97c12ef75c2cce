// Placeholder starter-crate hook: the shape the console root reads. Fetching the manifest,
// downloads and progress arrive with the starter-crate work.
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';

export interface StarterCrates {
  manifest: StarterManifest | null;
  progress: Readonly<Record<string, StarterProgress>>;
  downloads: readonly StarterProgress[];
  add(crate: StarterCrate): void;
  addKit(): void;
  kitBusy: boolean;
  cancel(id: string): void;
}

const NONE: StarterCrates = Object.freeze({
  manifest: null,
  progress: {},
  downloads: [],
  add: () => undefined,
  addKit: () => undefined,
  kitBusy: false,
  cancel: () => undefined,
});

export const useStarterCrates: (
  enabled: boolean,
  onDone: (crate: StarterCrate, result: string) => void,
) => StarterCrates = () => NONE;
