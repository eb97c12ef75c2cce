// The starter crates on screen: their section of the add-music menu, the progress strip
// under the add-music button (folder imports share it) and the panel shown in place of an
// empty crate list.
import { useEffect, useRef } from 'react';
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';
import { COMPUTER } from '../shell/platform';
import { FOLDER_IMPORT_PREFIX, isStarterBusy } from './useStarterCrates';

const LICENCE_NOTE =
  'Every track is freely licensed (Creative Commons); credits come with the crate.';

/** Whole percent of an entry, dividing by 1 when nothing is expected. */
export function percentDone(entry: StarterProgress): number {
  return Math.round((entry.received / Math.max(1, entry.totalBytes)) * 100);
}

/** Decimal megabytes, whole: 48,200,000 bytes read "48 MB". */
export const megabytes = (bytes: number) => `${Math.round(bytes / 1_000_000)} MB`;

/** Decimal gigabytes, one decimal: "1.2 GB". */
export const gigabytes = (bytes: number) => `${(bytes / 1_000_000_000).toFixed(1)} GB`;

export function starterMenuLabel(crate: StarterCrate): string {
  return crate.name.replace(/^Starter · /u, '');
}

/** The item's second line: progress while busy, else what the crate holds. */
export function starterMenuDetail(crate: StarterCrate, entry: StarterProgress | undefined): string {
  if (entry && isStarterBusy(entry)) {
    return entry.state === 'unpacking' ? 'Unpacking…' : `${percentDone(entry)}%`;
  }
  const [low, high] = crate.bpmRange ?? [0, 0];
  return `${crate.tracks.length} tracks · ${low}–${high} BPM · ${megabytes(crate.zip.size)}`;
}

/** A strip line's text after the crate's name. */
export function downloadDetail(entry: StarterProgress): string {
  if (entry.state === 'unpacking') return 'unpacking';
  const percent = `${percentDone(entry)}%`;
  return entry.id.startsWith(FOLDER_IMPORT_PREFIX) ? `copying ${percent}` : percent;
}

export function StarterCrateMenu({
  manifest,
  progress,
  onAdd,
}: {
  manifest: StarterManifest | null;
  progress: Readonly<Record<string, StarterProgress>>;
  onAdd(crate: StarterCrate): void;
}) {
  if (!manifest || manifest.crates.length === 0) return null;
  return (
    <>
      <small className="add-music-heading">Free starter crates</small>
      {manifest.crates.map((crate) => {
        const entry = progress[crate.id];
        return (
          <button
            key={crate.id}
            type="button"
            role="menuitem"
            className="starter-menu-item"
            title={`${crate.description ?? ''} ${LICENCE_NOTE}`}
            disabled={isStarterBusy(entry)}
            onClick={() => onAdd(crate)}
          >
            <span>{starterMenuLabel(crate)}</span>
            <small>{starterMenuDetail(crate, entry)}</small>
          </button>
        );
      })}
    </>
  );
}

export function StarterDownloads({
  downloads,
  onCancel,
  notes = [],
  onDismissNote = () => undefined,
}: {
  downloads: readonly StarterProgress[];
  onCancel(id: string): void;
  /** Lines that stay until dismissed: what became of imports a kill cut short. */
  notes?: readonly string[];
  onDismissNote?(note: string): void;
}) {
  if (downloads.length === 0 && notes.length === 0) return null;
  return (
    <div className="starter-downloads" role="status">
      {notes.map((note) => (
        <p key={note} className="notice">
          <span>{note}</span>
          <button type="button" aria-label="Dismiss" onClick={() => onDismissNote(note)}>
            ×
          </button>
        </p>
      ))}
      {downloads.map((entry) =>
        entry.state === 'failed' ? (
          <p key={entry.id} className="failed">
            {entry.crateName}: {entry.error || 'download failed'}
          </p>
        ) : (
          <p key={entry.id}>
            <i
              className="starter-bar"
              style={{
                transform: `scaleX(${Math.min(1, entry.received / Math.max(1, entry.totalBytes))})`,
              }}
            />
            <span>
              {entry.crateName} · {downloadDetail(entry)}
            </span>
            {entry.state === 'downloading' && (
              <button
                type="button"
                aria-label={`Cancel ${entry.crateName}`}
                onClick={() => onCancel(entry.id)}
              >
                ×
              </button>
            )}
          </p>
        ),
      )}
    </div>
  );
}

export function StarterKitPanel({
  manifest,
  busy,
  error = null,
  onDownload,
  onShow,
  withLearn = false,
}: {
  manifest: StarterManifest | null;
  busy: boolean;
  /** Why the last try failed, shown under the button. */
  error?: string | null;
  onDownload(): void;
  onShow(): void;
  withLearn?: boolean;
}) {
  // Once, when it first shows (the root hands a new function each render): the manifest
  // is fetched from then on.
  const show = useRef(onShow);
  useEffect(() => show.current(), []);
  const crates = manifest?.crates ?? [];
  const size = crates.reduce((sum, crate) => sum + crate.zip.size, 0);
  const tracks = crates.reduce((sum, crate) => sum + crate.tracks.length, 0);
  return (
    <div className={withLearn ? 'starter-kit with-learn' : 'starter-kit'}>
      <h3>{withLearn ? 'Want more music to mix?' : 'Your library is empty'}</h3>
      <p>
        {withLearn ? 'Get' : 'Start with'} the free starter kit: five crates of freely licensed
        dance music{tracks !== 0 && ` (${tracks} tracks)`}, from house to techno.
      </p>
      <button type="button" className="starter-kit-button" disabled={busy} onClick={onDownload}>
        {busy
          ? 'Downloading starter kit…'
          : `Download starter kit${size !== 0 ? ` · ${gigabytes(size)}` : ''}`}
      </button>
      {error && !busy && (
        <p className="starter-kit-error" role="alert">
          {error}
        </p>
      )}
      <small>
        Or use ＋ Add music to search, import, or bring in a folder from your {COMPUTER}. You can
        also drag a folder onto this window.
      </small>
    </div>
  );
}
