// Placeholder starter-crate views: the add-music menu's entries, the download strip and
// the empty-library panel, with the props the console root hands them.
import { useEffect } from 'react';
import type { StarterCrate, StarterManifest, StarterProgress } from '../bridge/types';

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
      <small className="starter-menu-heading">Free starter crates</small>
      {manifest.crates.map((crate) => (
        <button
          key={crate.id}
          type="button"
          role="menuitem"
          disabled={progress[crate.id] !== undefined}
          onClick={() => onAdd(crate)}
        >
          <span>{crate.name}</span>
        </button>
      ))}
    </>
  );
}

export function StarterDownloads({
  downloads,
  onCancel,
}: {
  downloads: readonly StarterProgress[];
  onCancel(id: string): void;
}) {
  if (downloads.length === 0) return null;
  return (
    <div className="starter-downloads" role="status">
      {downloads.map((entry) => (
        <span key={entry.id}>
          {entry.crateName}
          {entry.state === 'downloading' && (
            <button type="button" aria-label="Cancel" onClick={() => onCancel(entry.id)}>
              ×
            </button>
          )}
        </span>
      ))}
    </div>
  );
}

export function StarterKitPanel({
  busy,
  onDownload,
  onShow,
  withLearn,
}: {
  manifest: StarterManifest | null;
  busy: boolean;
  onDownload(): void;
  onShow(): void;
  withLearn: boolean;
}) {
  useEffect(() => onShow(), [onShow]);
  return (
    <div className="starter-kit">
      <p>{withLearn ? 'Add more music to mix with.' : 'Your library is empty.'}</p>
      <button type="button" disabled={busy} onClick={onDownload}>
        Download starter crates
      </button>
    </div>
  );
}
