import { DRAG_DROP_EVENT, listen, type Unlisten } from './shell';
import type { DragDropUpdate } from './types';

/** The shell's drag-and-drop event; the position is in physical pixels. */
interface NativeDragDrop {
  type: 'enter' | 'over' | 'drop' | 'leave';
  paths: string[];
  position: { x: number; y: number } | null;
}

/**
 * Follows files dragged over this window. The handler gets the pointer in CSS pixels
 * (null once the drag left) and the paths only on a drop.
 */
export function listenDragDrop(handler: (update: DragDropUpdate) => void): Promise<Unlisten> {
  return listen<NativeDragDrop>(DRAG_DROP_EVENT, ({ payload }) => {
    const { type, position } = payload;
    const ratio = window.devicePixelRatio || 1;
    const point =
      type !== 'leave' && position ? { x: position.x / ratio, y: position.y / ratio } : null;
    handler({ point, paths: type === 'drop' ? [...payload.paths] : [] });
  });
}
