// Folders and tracks dragged from the file manager onto the console: dropped on a crate tab
// they are added to that crate, anywhere else each becomes a crate of its own. Progress and
// refusals arrive as starter-crate records, so the drop ignores the commands' answers.
import { useEffect } from 'react';
import { addToCrate, importFolder, listenDragDrop } from '../bridge/NativeBridge';
import type { DragDropUpdate } from '../bridge/types';

/** Copies each folder into a crate of its own; progress arrives as starter-crate events. */
export function importFolders(paths: readonly string[]): void {
  for (const path of paths) importFolder(path).catch(() => undefined);
}

export interface FolderDrop {
  crate: string | null;
}

const TAB = '.crate-tabs [data-crate]';
const TARGET_CLASS = 'folder-drop-target';

/**
 * Follows drags over the window for as long as the console is mounted: the overlay's state
 * through `setFolderDrop`, the highlighted crate tab directly on its element.
 */
export function useFolderDrop(setFolderDrop: (drop: FolderDrop | null) => void): void {
  useEffect(() => {
    let highlighted: Element | null = null;
    let shown: FolderDrop | null = null;
    const show = (drop: FolderDrop | null) => {
      if (drop === shown) return;
      shown = drop;
      setFolderDrop(drop);
    };
    const highlight = (tab: Element | null) => {
      if (tab === highlighted) return;
      highlighted?.classList.remove(TARGET_CLASS);
      tab?.classList.add(TARGET_CLASS);
      highlighted = tab;
    };

    const follow = ({ point, paths }: DragDropUpdate) => {
      let crate: string | null = null;
      if (point) {
        // The overlay takes no pointer events, so the tab beneath it is what is hit.
        const tab = document.elementFromPoint(point.x, point.y)?.closest(TAB) ?? null;
        highlight(tab);
        crate = tab?.getAttribute('data-crate') ?? null;
      }
      if (!point || paths.length > 0) {
        highlight(null);
        show(null);
      } else {
        // The same record while the pointer stays over one tab (or off the tabs).
        show(shown && shown.crate === crate ? shown : { crate });
      }
      if (paths.length === 0) return;
      if (crate !== null) addToCrate(crate, paths).catch(() => undefined);
      else importFolders(paths);
    };

    let mounted = true;
    let release: (() => void) | undefined;
    listenDragDrop(follow)
      .then((unlisten) => {
        if (mounted) release = unlisten;
        else unlisten();
      })
      .catch(() => undefined);
    return () => {
      mounted = false;
      release?.();
      highlight(null);
    };
  }, [setFolderDrop]);
}
