import type { ReactNode } from 'react';
import { cleanTrackName, splitTrackName } from './trackName';

/** A track's display name, split into artist and title when it has both, after its art. */
export function TrackLabel({ track, art }: { track: string; art?: ReactNode }) {
  const { artist, title } = splitTrackName(cleanTrackName(track));
  return (
    <b className="track-label">
      {art}
      {artist !== null && <span className="track-artist">{artist}</span>}
      <span className="track-title">{title}</span>
    </b>
  );
}
