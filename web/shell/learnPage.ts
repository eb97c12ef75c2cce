import type { MouseEvent } from 'react';
import { openUrl } from '../bridge/shell';
import { LEARN_URL } from './KeyboardGuide';

/** True inside the application: the native side names the window before the page loads. */
const insideShell = () => typeof window.__corvalaneWindowLabel === 'string';

/**
 * Opens the page on the fundamentals of mixing in the user's browser. Inside the
 * application a remote page never opens in a window of ours, so a failed hand-over comes
 * back as a text to show where the user clicked; in a plain browser a new tab is the
 * user's browser. Resolves with that text, or null when the page opened.
 */
export async function openLearnPage(
  event: Pick<MouseEvent, 'preventDefault'>,
): Promise<string | null> {
  event.preventDefault();
  try {
    await openUrl(LEARN_URL);
    return null;
  } catch (error: unknown) {
    if (!insideShell()) {
      window.open(LEARN_URL, '_blank', 'noopener,noreferrer');
      return null;
    }
    const reason = String(error).trim();
    return reason ? `Could not open your browser: ${reason}` : 'Could not open your browser.';
  }
}
