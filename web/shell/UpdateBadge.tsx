import { useEffect, useRef, useState } from 'react';
import { checkForUpdate, relaunch, type Update } from '../bridge/updater';

/** From the badge's mount to the first check. */
export const UPDATE_FIRST_CHECK_MS = 20_000;
/** Period of the repeating check, counted from the mount. */
export const UPDATE_RECHECK_MS = 4 * 60 * 60 * 1000;

export interface UpdateBadgeProps {
  /** A deck plays: the button waits. */
  busy: boolean;
}

/**
 * Finds and downloads updates in the background; once one is downloaded, a button
 * installs it and restarts into it while no deck plays.
 */
export function UpdateBadge({ busy }: UpdateBadgeProps) {
  const [ready, setReady] = useState<Update | null>(null);
  const [installing, setInstalling] = useState(false);
  const readyRef = useRef<Update | null>(null);
  const checking = useRef(false);
  const installingRef = useRef(false);
  // The handle whose installation succeeded: its package is gone, only the restart is left.
  const installed = useRef<Update | null>(null);

  useEffect(() => {
    let cancelled = false;

    const check = async () => {
      if (checking.current || cancelled) return;
      checking.current = true;
      let unoffered: Update | null = null;
      try {
        unoffered = await checkForUpdate();
        if (!unoffered || cancelled) return;
        await unoffered.download();
        if (cancelled) return;
        const update = unoffered;
        unoffered = null;
        const previous = readyRef.current;
        readyRef.current = update;
        setReady(update);
        await previous?.close();
      } catch (error) {
        console.warn('Update check failed', error);
      } finally {
        checking.current = false;
        // Nobody else will release an update that was never offered.
        unoffered?.close().catch(() => {});
      }
    };

    const first = setTimeout(() => void check(), UPDATE_FIRST_CHECK_MS);
    const repeat = setInterval(() => void check(), UPDATE_RECHECK_MS);
    return () => {
      cancelled = true;
      clearTimeout(first);
      clearInterval(repeat);
    };
  }, []);

  if (!ready) return null;

  const install = async () => {
    if (busy || installingRef.current) return;
    installingRef.current = true;
    setInstalling(true);
    try {
      if (installed.current !== ready) {
        await ready.install();
        installed.current = ready;
      }
      await relaunch();
    } catch (error) {
      console.warn('Update install failed', error);
      installingRef.current = false;
      setInstalling(false);
    }
  };

  const { version } = ready;
  return (
    <button
      type="button"
      className={busy ? 'update-badge waiting' : 'update-badge'}
      title={
        busy
          ? `Corvalane ${version} is ready. Stop both decks to restart into it.`
          : `Restart into Corvalane ${version}. Takes a few seconds.`
      }
      aria-disabled={busy || installing}
      tabIndex={-1}
      onClick={() => void install()}
    >
      <i aria-hidden="true" />
      {installing ? (
        'UPDATING…'
      ) : (
        <>
          UPDATE<span className="wide"> READY</span>
          {!busy && <b className="wide">RESTART</b>}
        </>
      )}
    </button>
  );
}
