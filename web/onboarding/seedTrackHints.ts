import type { StarterTrack } from '../bridge/types';

/** Placeholder: stores each track's known tempo and key as hints for the library. */
export const seedTrackHints: (tracks: readonly StarterTrack[]) => void = () => undefined;
