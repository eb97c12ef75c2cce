// A track's face in text: its display name, and the key its recent plays are kept under.

/** An extension: a dot and one or more characters, none a dot, at the end. */
const EXTENSION = /\.[^.]+$/;
/** A download tag the importer appends, such as " [aB3_x-9Q]". */
const DOWNLOAD_TAG = /\s*\[[A-Za-z0-9_-]{6,32}\]$/;

/** The file name without its extension and trailing download tag, trimmed. */
export function cleanTrackName(fileName: string): string {
  return fileName.replace(EXTENSION, '').replace(DOWNLOAD_TAG, '').trim();
}

/** Display names that agree apart from letter case share one recent-play entry. */
export function recentPlayKey(fileName: string): string {
  return cleanTrackName(fileName).trim().toUpperCase();
}

/** Artist and title, split at the first " - " after the start; no artist without one. */
export function splitTrackName(displayName: string): { artist: string | null; title: string } {
  const at = displayName.indexOf(' - ');
  if (at <= 0) return { artist: null, title: displayName };
  return { artist: displayName.slice(0, at).trim(), title: displayName.slice(at + 3).trim() };
}
