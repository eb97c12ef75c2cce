import { shownLabel } from './platform';

const ALT = shownLabel('⌥');

export interface ConsoleFooterProps {
  audioStatus: string;
  coach: string;
  keysPinned: boolean;
}

export function ConsoleFooter({ audioStatus, coach, keysPinned }: ConsoleFooterProps) {
  return (
    <footer>
      <span>{audioStatus}</span>
      <p className="coach">{coach}</p>
      {keysPinned ? (
        <span>
          Shortcuts pinned · double-tap <kbd>{ALT}</kbd> to hide
        </span>
      ) : (
        <span>
          Hold <kbd>{ALT}</kbd> for shortcuts (double-tap to pin) · <kbd>?</kbd> guide
        </span>
      )}
    </footer>
  );
}
