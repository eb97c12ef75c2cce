// A deck's keys: which key-downs and key-ups of its row of the key table reach which
// deck action, from the web view's own key events and from the native key monitor alike.
import type { KeyPress } from '../shell/globalKeys';
import { deckKeyBindings, type DeckKeyAction, type DeckKeyMap } from '../shell/deckKeys';
import { isEditableTarget } from '../shell/editable';
import type { DeckEngine } from './DeckEngine';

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

/** Volume keys move the fader this far per press or repeat. */
const VOLUME_STEP = 2;

const clampVolume = (value: number) => Math.min(100, Math.max(0, value));

/** The deck's volume fader, which the console holds. */
export interface DeckVolume {
  get(): number;
  set(value: number): void;
}

/** What each of a deck's keys does to it. */
export function deckCommands(engine: DeckEngine, volume: DeckVolume): DeckKeyCommands {
  const once = (run: () => void): DeckKeyCommand => ({ run, repeats: false });
  const repeating = (run: () => void): DeckKeyCommand => ({ run, repeats: true });
  const moves = engine.moves;
  return {
    play: once(() => engine.playKey()),
    cue: once(() => engine.cueDown()),
    sync: once(() => moves.sync()),
    barEarlier: once(() => engine.shiftBarOne(-1)),
    barLater: once(() => engine.shiftBarOne(1)),
    loop: once(() => moves.toggleLoop()),
    loopDown: once(() => moves.stepLoopSize(-1)),
    loopUp: once(() => moves.stepLoopSize(1)),
    jumpBack: once(() => moves.beatJump(-1)),
    jumpForward: once(() => moves.beatJump(1)),
    jumpSmaller: once(() => moves.stepJumpSize(-1)),
    jumpLarger: once(() => moves.stepJumpSize(1)),
    eqReset: once(() => engine.eqReset()),
    lowDown: repeating(() => engine.eqStep('low', -1)),
    lowUp: repeating(() => engine.eqStep('low', 1)),
    midDown: repeating(() => engine.eqStep('mid', -1)),
    midUp: repeating(() => engine.eqStep('mid', 1)),
    highDown: repeating(() => engine.eqStep('high', -1)),
    highUp: repeating(() => engine.eqStep('high', 1)),
    volumeDown: repeating(() => volume.set(clampVolume(volume.get() - VOLUME_STEP))),
    volumeUp: repeating(() => volume.set(clampVolume(volume.get() + VOLUME_STEP))),
    volumeMin: repeating(() => volume.set(0)),
    volumeMax: repeating(() => volume.set(100)),
  };
}
