// Opens, places and closes the projector window: inside the shell a second web-view
// window, full screen on another display when there is one; in a plain browser a popup.
import {
  availableMonitors,
  closeWindow,
  createWebviewWindow,
  getAllWindows,
  listen,
  type Monitor,
  primaryMonitor,
  setFocus,
  setFullscreen,
  type Unlisten,
  type WebviewWindowOptions,
  WINDOW_CREATED_EVENT,
  WINDOW_DESTROYED_EVENT,
} from '../bridge/shell';
import { inShell, PROJECTOR_LABEL } from './projectorLink';

/** How often (ms) the browser popup is checked for having been closed. */
export const POPUP_CHECK_MS = 500;
const CONSOLE_LABEL = 'main';
/** Offset (logical px) from the target display's corner, so the window lands inside it. */
const TARGET_INSET = 40;

interface LabelPayload {
  label?: string;
}

let popup: Window | null = null;
let popupCheck: ReturnType<typeof setInterval> | undefined;
/** Removes the destroyed listener of the current window, if one is registered. */
let stopWatching: Unlisten | null = null;

/** The first display placed apart from the primary one (any display without a primary). */
export function targetMonitor(monitors: Monitor[], primary: Monitor | null): Monitor | null {
  if (!primary) return monitors[0] ?? null;
  return (
    monitors.find(
      (m) => m.position.x !== primary.position.x || m.position.y !== primary.position.y,
    ) ?? null
  );
}

async function findTarget(): Promise<Monitor | null> {
  try {
    const [monitors, primary] = await Promise.all([availableMonitors(), primaryMonitor()]);
    return targetMonitor(monitors, primary);
  } catch (error) {
    // Without the displays the window still opens, windowed where the system puts it.
    console.warn('Could not list the displays', error);
    return null;
  }
}

function windowOptions(target: Monitor | null): WebviewWindowOptions {
  const options: WebviewWindowOptions = {
    label: PROJECTOR_LABEL,
    url: `index.html?${PROJECTOR_LABEL}`,
    title: 'Corvalane Projector',
    width: 1280,
    height: 720,
    backgroundColor: '#050506',
    backgroundThrottling: 'disabled',
  };
  if (target) {
    const scale = target.scaleFactor || 1;
    options.x = target.position.x / scale + TARGET_INSET;
    options.y = target.position.y / scale + TARGET_INSET;
  }
  return options;
}

/** Calls `onClosed` once, when the projector window is destroyed by whoever closes it. */
async function watchDestroyed(onClosed: () => void): Promise<Unlisten> {
  await stopWatching?.();
  const unlisten = await listen<LabelPayload>(WINDOW_DESTROYED_EVENT, ({ payload }) => {
    if (payload?.label !== PROJECTOR_LABEL) return;
    void unlisten();
    if (stopWatching === unlisten) stopWatching = null;
    onClosed();
  });
  stopWatching = unlisten;
  return unlisten;
}

function openPopup(onClosed: () => void): void {
  clearInterval(popupCheck);
  popup = window.open(
    `${window.location.pathname}?${PROJECTOR_LABEL}`,
    PROJECTOR_LABEL,
    'width=1280,height=720',
  );
  popupCheck = setInterval(() => {
    if (popup && !popup.closed) return;
    clearInterval(popupCheck);
    popupCheck = undefined;
    popup = null;
    onClosed();
  }, POPUP_CHECK_MS);
}

/**
 * Opens the projector, or brings an existing one forward. `onClosed` runs when the window
 * goes. Rejects with the shell's text when the window cannot be made; nothing is left
 * listening then.
 */
export async function openProjector(onClosed: () => void): Promise<void> {
  if (!inShell()) {
    openPopup(onClosed);
    return;
  }
  if ((await getAllWindows()).includes(PROJECTOR_LABEL)) {
    // A window this console did not open (it reloaded) still reports its closing.
    await watchDestroyed(onClosed);
    await setFocus(PROJECTOR_LABEL);
    return;
  }
  const target = await findTarget();
  // The shell announces the new window before it answers: listen first.
  const stopCreated = await listen<LabelPayload>(WINDOW_CREATED_EVENT, ({ payload }) => {
    if (payload?.label !== PROJECTOR_LABEL) return;
    void stopCreated();
    if (!target) return;
    setFullscreen(PROJECTOR_LABEL, true)
      .then(() => setFocus(CONSOLE_LABEL))
      .catch((error: unknown) => console.warn('Could not place the projector', error));
  });
  const stopDestroyed = await watchDestroyed(onClosed);
  try {
    await createWebviewWindow(windowOptions(target));
  } catch (error) {
    await stopCreated();
    await stopDestroyed();
    if (stopWatching === stopDestroyed) stopWatching = null;
    throw error;
  }
}

/** Closes the projector window (or popup) if there is one. */
export async function closeProjector(): Promise<void> {
  if (!inShell()) {
    popup?.close();
    return;
  }
  if ((await getAllWindows()).includes(PROJECTOR_LABEL)) await closeWindow(PROJECTOR_LABEL);
}
