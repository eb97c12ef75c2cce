// The header's add-music control: its menu of ways to bring music in, and the starter
// downloads strip below it.
import { useEffect } from 'react';
import { pickMusicFolder } from '../bridge/NativeBridge';
import { importFolders } from '../onboarding/folderImport';
import { useInterruptedImports } from '../onboarding/interruptedImports';
import { StarterCrateMenu, StarterDownloads } from '../onboarding/StarterCrates';
import type { StarterCrates } from '../onboarding/useStarterCrates';
import { COMPUTER, shownLabel } from './platform';

export interface AddMusicProps {
  open: boolean;
  setOpen(open: boolean | ((open: boolean) => boolean)): void;
  libraryView: boolean;
  starter: StarterCrates;
  onCrates(): void;
  onImportPane(pane: 'search' | 'link'): void;
}

function pickFolder(): void {
  pickMusicFolder()
    .then((path) => {
      if (path) importFolders([path]);
    })
    .catch(() => undefined);
}

export function AddMusic({
  open,
  setOpen,
  libraryView,
  starter,
  onCrates,
  onImportPane,
}: AddMusicProps) {
  // While open, any click in the window or Escape closes the menu.
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('click', close);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('keydown', onKey);
    };
  }, [open, setOpen]);

  const interrupted = useInterruptedImports();

  const item = (label: string, key: string | null, run: () => void) => (
    <button type="button" role="menuitem" onClick={run}>
      <span>{label}</span>
      {key && <kbd>{shownLabel(key)}</kbd>}
    </button>
  );

  return (
    <div className="add-music">
      <button
        type="button"
        className="add-music-button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={(event) => {
          event.stopPropagation();
          setOpen((was) => !was);
        }}
      >
        ＋ ADD MUSIC
      </button>
      {open && (
        <div className="add-music-menu" role="menu">
          {!libraryView && item('From your crates', 'SPACE', onCrates)}
          {item('Search YouTube', '⌘K', () => onImportPane('search'))}
          {item('Import a SoundCloud link', '⌘J', () => onImportPane('link'))}
          {item(`From a folder on your ${COMPUTER}…`, null, pickFolder)}
          <StarterCrateMenu
            manifest={starter.manifest}
            progress={starter.progress}
            onAdd={starter.add}
          />
        </div>
      )}
      <StarterDownloads
        downloads={starter.downloads}
        onCancel={starter.cancel}
        notes={interrupted.notes}
        onDismissNote={interrupted.dismiss}
      />
    </div>
  );
}
