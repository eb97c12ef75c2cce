// Folder imports a kill cut short are finished or undone before the window opens; the
// native side keeps one line for each, and the strip under the add-music button shows
// them until the user dismisses them.
import { useCallback, useEffect, useState } from 'react';
import { interruptedImports } from '../bridge/NativeBridge';

/** A native line as the strip shows it: a sentence. */
export const noteText = (line: string) => `${line.charAt(0).toUpperCase()}${line.slice(1)}.`;

export function useInterruptedImports(): { notes: readonly string[]; dismiss(note: string): void } {
  const [notes, setNotes] = useState<readonly string[]>([]);
  useEffect(() => {
    let mounted = true;
    interruptedImports()
      .then((lines) => {
        if (mounted) setNotes(lines.map(noteText));
      })
      .catch(() => undefined);
    return () => {
      mounted = false;
    };
  }, []);
  const dismiss = useCallback(
    (note: string) => setNotes((shown) => shown.filter((line) => line !== note)),
    [],
  );
  return { notes, dismiss };
}
