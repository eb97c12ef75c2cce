import { useCallback, useEffect, useState } from 'react';
import { currentWindowLabel, isFullscreen, setFullscreen } from '../bridge/shell';
import { MEASURING, useStatsText } from './projectorStats';
import { useFrameAnalyser } from './useFrameAnalyser';
import { VisualStage } from './VisualStage';

/** How long (ms) the pointer rests before the cursor hides. */
export const IDLE_CURSOR_MS = 2000;

/** The document's own full screen, for when the shell cannot switch the window. */
function toggleDocumentFullscreen(): void {
  const request = document.fullscreenElement
    ? document.exitFullscreen?.()
    : document.documentElement.requestFullscreen?.();
  request?.catch(() => undefined);
}

async function toggleFullscreen(): Promise<void> {
  const label = currentWindowLabel();
  try {
    const full = await isFullscreen(label);
    await setFullscreen(label, !full);
  } catch {
    toggleDocumentFullscreen();
  }
}

/** True once the pointer has rested for `IDLE_CURSOR_MS`; `wake` starts the wait again. */
function useIdle(): [boolean, () => void] {
  const [idle, setIdle] = useState(false);
  const [moves, setMoves] = useState(0);
  useEffect(() => {
    setIdle(false);
    const timer = setTimeout(() => setIdle(true), IDLE_CURSOR_MS);
    return () => clearTimeout(timer);
  }, [moves]);
  const wake = useCallback(() => setMoves((n) => n + 1), []);
  return [idle, wake];
}

/** The projector window's root: the visual stage fed by the console's frames. */
export function ProjectorApp() {
  const { analyser, counters, state, live } = useFrameAnalyser();
  const [statsShown, setStatsShown] = useState(false);
  const statsText = useStatsText(counters, statsShown);
  const [idle, wake] = useIdle();

  useEffect(() => {
    document.title = 'Corvalane Projector';
    document.body.classList.add('projector');
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.code === 'Backquote') setStatsShown((shown) => !shown);
      if (event.key === 'Escape') setFullscreen(currentWindowLabel(), false).catch(() => undefined);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      document.body.classList.remove('projector');
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  return (
    <main
      className={`projector-view${idle ? ' idle' : ''}`}
      onDoubleClick={() => void toggleFullscreen()}
      onPointerMove={wake}
    >
      <VisualStage
        analyser={analyser}
        mix={state.mix}
        hueShift={state.hueShift}
        accentHue={state.accentHue}
        title={state.title}
        keyLabel={state.keyLabel}
        bpm={state.bpm}
        kind={state.kind}
      />
      {!live && (
        <p className="projector-hint">
          Waiting for Corvalane — play a track in the main window.
          <br />
          <small>Double-click for full screen · Esc to leave it</small>
        </p>
      )}
      {statsShown && <pre className="projector-stats">{statsText || MEASURING}</pre>}
    </main>
  );
}
