import type { MouseEvent } from 'react';
import { openUrl } from '../bridge/shell';
import { LEARN_URL } from './KeyboardGuide';

/** True inside the application: the native side names the window before the page loads. */
const insideShell = () => typeof window.__corvalaneWindowLabel === 'string';

/**
 * Opens the page on the fundamentals of mixing in the user's browser. Inside the
 * application a remote page never opens in a window of ours, so a failed hand-over is only
 * reported; in a plain browser a new tab is the user's browser.
 */
export function openLearnPage(event: Pick<MouseEvent, 'preventDefault'>): void {
  event.preventDefault();
  openUrl(LEARN_URL).catch((error: unknown) => {
    if (insideShell()) console.warn('Could not open the learn page', error);
    else window.open(LEARN_URL, '_blank', 'noopener,noreferrer');
  });
}
