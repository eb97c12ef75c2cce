// Placeholder projector link: opens and closes the projector window through the shell.
// Monitor placement, full screen and the browser fallback arrive with the projector work.
import {
  closeWindow,
  createWebviewWindow,
  getAllWindows,
  listen,
  setFocus,
  WINDOW_DESTROYED_EVENT,
} from '../bridge/shell';

const LABEL = 'projector';

export async function openProjector(onClosed: () => void): Promise<void> {
  if ((await getAllWindows()).includes(LABEL)) {
    await setFocus(LABEL);
    return;
  }
  const unlisten = await listen<{ label?: string }>(WINDOW_DESTROYED_EVENT, ({ payload }) => {
    if (payload?.label !== LABEL) return;
    void unlisten();
    onClosed();
  });
  await createWebviewWindow({
    label: LABEL,
    url: 'index.html?projector',
    title: 'Corvalane Projector',
    width: 1280,
    height: 720,
    backgroundColor: '#050506',
    backgroundThrottling: 'disabled',
  });
}

export async function closeProjector(): Promise<void> {
  if ((await getAllWindows()).includes(LABEL)) await closeWindow(LABEL);
}
