import type { ReactNode } from 'react';
import { storedKey } from '../analysis/trackKey';
import { shownLabel } from '../shell/platform';
import type { DialogAction } from './libraryDialog';
import { cleanTrackName } from './trackName';
import type { LibraryContextMenu } from './useLibraryEditing';

export interface LibraryContextMenuViewProps {
  menu: LibraryContextMenu;
  onClose(): void;
  onDialog(action: DialogAction, menu: LibraryContextMenu): void;
  onAddFolder(crate: string): void;
  onAddTracks(crate: string): void;
}

/** A crate's or a track's right-click menu, at the pointer. Names are text, never markup. */
export function LibraryContextMenuView({
  menu,
  onClose,
  onDialog,
  onAddFolder,
  onAddTracks,
}: LibraryContextMenuViewProps) {
  const isCrate = menu.kind === 'crate';
  // Every item closes the menu before it acts.
  const item = (label: ReactNode, act: () => void, className?: string) => (
    <button
      type="button"
      role="menuitem"
      className={className}
      onClick={() => {
        onClose();
        act();
      }}
    >
      {label}
    </button>
  );
  return (
    <div
      className="library-context-menu"
      role="menu"
      style={{ left: menu.x, top: menu.y }}
      // A click inside stays here; any other click on the window closes the menu.
      onClick={(event) => event.stopPropagation()}
      onContextMenu={(event) => event.preventDefault()}
    >
      <small>{isCrate ? 'CRATE' : 'TRACK'}</small>
      <b>{isCrate ? menu.name : cleanTrackName(menu.name)}</b>
      {item(
        <>
          RENAME <kbd>F2</kbd>
        </>,
        () => onDialog('rename', menu),
      )}
      {isCrate ? (
        <>
          {item('ADD A FOLDER…', () => onAddFolder(menu.crate))}
          {item('ADD TRACKS…', () => onAddTracks(menu.crate))}
        </>
      ) : (
        <>
          {item('COPY TO CRATE', () => onDialog('copy', menu))}
          {item('MOVE TO CRATE', () => onDialog('move', menu))}
          {item(
            <>
              SET KEY <kbd>{storedKey(menu.name) || '—'}</kbd>
            </>,
            () => onDialog('key', menu),
          )}
        </>
      )}
      {item(
        <>
          DELETE <kbd>{isCrate ? shownLabel('⇧⌫') : '⌫'}</kbd>
        </>,
        () => onDialog('delete', menu),
        'danger',
      )}
    </div>
  );
}
