import { importFolder } from '../bridge/NativeBridge';
import type { DragDropUpdate } from '../bridge/types';

/** Copies each folder into a crate of its own; progress arrives as starter-crate events. */
export function importFolders(paths: readonly string[]): void {
  for (const path of paths) importFolder(path).catch(() => undefined);
}

export interface FolderDrop {
  crate: string | null;
}

/** Placeholder: follows drags over the window and imports dropped folders. */
export const useFolderDrop: (
  setFolderDrop: (drop: FolderDrop | null) => void,
  onUpdate?: (update: DragDropUpdate) => void,
) => void = () => undefined;
