import { useEffect } from 'react';
import { currentWindowLabel, isFullscreen, setFullscreen } from '../bridge/shell';
import { useFrameAnalyser } from './useFrameAnalyser';
import { VisualStage } from './VisualStage';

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

/** The projector window's root: the visual stage fed by the console's frames. */
export function ProjectorApp() {
  const { analyser, state } = useFrameAnalyser();

  useEffect(() => {
    document.body.classList.add('projector');
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setFullscreen(currentWindowLabel(), false).catch(() => undefined);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      document.body.classList.remove('projector');
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  return (
    <main className="projector-view" onDoubleClick={() => void toggleFullscreen()}>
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
    </main>
  );
}
