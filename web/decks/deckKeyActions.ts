// A deck's keys: which key-downs and key-ups of its row of the key table reach which
// deck action, from the web view's own key events and from the native key monitor alike.
import type { KeyPress } from '../shell/globalKeys';
import { deckKeyBindings, type DeckKeyAction, type DeckKeyMap } from '../shell/deckKeys';
import { isEditableTarget } from '../shell/editable';

/** A deck action for a key, and whether it acts again on auto-repeat. */
export interface DeckKeyCommand {
  run(): void;
  repeats: boolean;
}

export type DeckKeyCommands = Partial<Record<DeckKeyAction, DeckKeyCommand>>;

/** What the handlers read of the page: the body's classes. */
export interface KeyScene {
  contains(className: string): boolean;
}

/** Handles a key-down for one deck; true when the deck took it. */
export function deckKeyDown(
  press: KeyPress,
  keys: DeckKeyMap,
  commands: DeckKeyCommands,
  body: KeyScene,
): boolean {
  if (press.metaKey || press.ctrlKey) return false;
  const binding = deckKeyBindings(keys).find(
    (candidate) => candidate.code === press.code && candidate.shift === press.shiftKey,
  );
  if (body.contains('quick-load-open')) {
    // Over the quick-load drawer only the play key still plays, so a track can be
    // auditioned on the other deck while browsing.
    if (binding?.action !== 'play' || isEditableTarget(press.target)) return false;
    press.preventDefault();
    if (!press.repeat) commands.play?.run();
    return true;
  }
  if (isEditableTarget(press.target) || body.contains('library-mode') || body.contains('help-open'))
    return false;
  const command = binding && commands[binding.action];
  if (!command) return false;
  press.preventDefault();
  if (press.repeat && !command.repeats) return true;
  command.run();
  return true;
}

/** Handles a key-up: the cue key let go without Shift ends a cue preview. */
export function deckKeyUp(press: KeyPress, keys: DeckKeyMap, cueUp: () => void): void {
  if (press.code === keys.cueCode && !press.shiftKey) cueUp();
}
