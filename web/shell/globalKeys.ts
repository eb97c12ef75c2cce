// The console-wide keys, as two stages over one key press. Stage one (window, capture)
// sees page key events first; stage two (window, bubble) also takes the native keys.
// Both decide on a plain copy of the console state, so they can be tested without React.
import type { DeckId, DeckSnapshot } from '../decks/deckTypes';
import { stepFxTarget, type FxTarget } from '../decks/fxSlots';
import { currentTempo, tempoMasterDeck } from './consoleRules';
import { DECK_KEYS } from './deckKeys';
import { isEditableTarget, isInDialog } from './editable';
import { commandOnly } from './platform';

/** A page key event, or a native key turned into its shape. */
export interface KeyPress {
  key: string;
  code: string;
  shiftKey: boolean;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  repeat: boolean;
  target: EventTarget | null;
  preventDefault(): void;
  stopPropagation(): void;
}

export type ConsoleView = 'performance' | 'library';

/** What the routing reads of the console state. */
export interface GlobalKeyState {
  view: ConsoleView;
  quickLoadOpen: boolean;
  liveActive: boolean;
  helpOpen: boolean;
  fxTarget: FxTarget;
  crossfaderOn: boolean;
  nudgingDeck: DeckId | null;
  snapshotA: DeckSnapshot;
  snapshotB: DeckSnapshot;
}

/** What the routing may change; each names the state it writes. */
export interface GlobalKeyActions {
  setLiveActive(on: boolean): void;
  setNavigationArea(area: 'tracks' | 'crates'): void;
  setQuickLoadOpen(open: boolean): void;
  /** Sets the crossfader, or moves it by a step clamped to 0..100. */
  setMix(mix: number | ((mix: number) => number)): void;
  toggleHelp(): void;
  closeHelp(): void;
  setFxTarget(target: FxTarget): void;
  holdPad(pad: number): void;
  latchPad(pad: number): void;
  releasePad(pad: number): void;
  releaseHeldPads(): void;
  setDeckBpm(deck: DeckId, bpm: number): void;
  setNudgingDeck(deck: DeckId | null): void;
  jog(deck: DeckId, direction: 1 | -1): void;
  /** Escape on the live console: nudge off, pads released and unlatched, effects off. */
  everythingOff(): void;
  /**
   * The online search ("search") or the link import ("link") in the library browser: the
   * drawer opens in the performance view and the pane's field takes the focus.
   */
  openImportPane(pane: 'search' | 'link'): void;
}

const isKey = (press: KeyPress, letter: string) => press.key.toLowerCase() === letter;

/** Stage one: page key-downs before anything else. `helpShown` is the body's "help-open". */
export function stageOne(
  press: KeyPress,
  state: GlobalKeyState,
  act: GlobalKeyActions,
  helpShown: boolean,
): void {
  if (helpShown) return;
  for (const [letter, pane] of [
    ['k', 'search'],
    ['j', 'link'],
  ] as const) {
    if (!isKey(press, letter) || !commandOnly(press)) continue;
    press.preventDefault();
    press.stopPropagation();
    if (!press.repeat) act.openImportPane(pane);
    return;
  }
  if (isEditableTarget(press.target) || isInDialog(press.target) || state.view === 'library') {
    return;
  }
  if (press.shiftKey && (press.key === 'ArrowLeft' || press.key === 'ArrowRight')) {
    press.preventDefault();
    press.stopPropagation();
    if (!press.repeat && state.crossfaderOn) act.setMix(press.key === 'ArrowLeft' ? 0 : 100);
    return;
  }
  if (press.code === 'Space') {
    press.preventDefault();
    if (press.repeat) return;
    if (press.shiftKey) {
      act.setLiveActive(true);
      act.setNavigationArea('tracks');
      act.setQuickLoadOpen(true);
    } else if (state.quickLoadOpen) {
      act.setQuickLoadOpen(false);
    } else {
      act.setNavigationArea('crates');
      act.setQuickLoadOpen(true);
    }
    return;
  }
  if (press.key === 'Escape' && state.liveActive) {
    press.preventDefault();
    act.setLiveActive(false);
  } else if (press.key === 'Escape' && state.quickLoadOpen) {
    press.preventDefault();
    act.setQuickLoadOpen(false);
  }
}

const isGuideKey = (press: KeyPress) =>
  press.key === '?' ||
  (press.code === 'Slash' && (press.shiftKey || press.metaKey || press.ctrlKey));

const PAD_CODE = /^Digit([1-4])$/;

const ARROW_DIRECTIONS: Readonly<Record<string, 1 | -1>> = {
  ArrowLeft: -1,
  ArrowDown: -1,
  ArrowRight: 1,
  ArrowUp: 1,
};

/** Stage two: page key-downs after stage one, and native "down" keys. */
export function stageTwo(press: KeyPress, state: GlobalKeyState, act: GlobalKeyActions): void {
  if (state.quickLoadOpen) return;
  const editable = isEditableTarget(press.target);
  if (isGuideKey(press) && !editable) {
    press.preventDefault();
    if (!press.repeat) act.toggleHelp();
    return;
  }
  if (press.key === 'Escape' && state.helpOpen) {
    press.preventDefault();
    act.closeHelp();
    return;
  }
  if (state.helpOpen || press.metaKey || press.ctrlKey || state.view === 'library' || editable) {
    return;
  }

  if (press.key === 'Tab') {
    press.preventDefault();
    if (!press.repeat) act.setFxTarget(stepFxTarget(state.fxTarget, press.shiftKey ? -1 : 1));
    return;
  }
  if (press.shiftKey && (press.key === 'ArrowLeft' || press.key === 'ArrowRight')) {
    press.preventDefault();
    if (!press.repeat && state.crossfaderOn) act.setMix(press.key === 'ArrowLeft' ? 0 : 100);
    return;
  }
  const pad = PAD_CODE.exec(press.code);
  if (pad && state.fxTarget !== null) {
    press.preventDefault();
    if (!press.repeat) {
      if (press.shiftKey) act.latchPad(Number(pad[1]));
      else act.holdPad(Number(pad[1]));
    }
    return;
  }
  const master = tempoMasterDeck(state.snapshotA, state.snapshotB);
  const masterSnapshot = master === 'B' ? state.snapshotB : state.snapshotA;
  if (master && press.shiftKey && (press.key === 'ArrowUp' || press.key === 'ArrowDown')) {
    press.preventDefault();
    const step = press.key === 'ArrowUp' ? 0.1 : -0.1;
    act.setDeckBpm(master, Math.round((currentTempo(masterSnapshot) + step) * 10) / 10);
    return;
  }
  if (master && press.shiftKey && press.code === 'Digit0') {
    press.preventDefault();
    if (!press.repeat) act.setDeckBpm(master, masterSnapshot.analysis!.bpm);
    return;
  }
  const nudgeDeck = (['A', 'B'] as const).find((deck) => DECK_KEYS[deck].nudgeCode === press.code);
  if (nudgeDeck && !press.shiftKey) {
    press.preventDefault();
    if (!press.repeat) act.setNudgingDeck(state.nudgingDeck === nudgeDeck ? null : nudgeDeck);
    return;
  }
  if (press.key === 'Escape') {
    act.everythingOff();
    return;
  }
  if (press.key.startsWith('Arrow')) {
    press.preventDefault();
    const direction = ARROW_DIRECTIONS[press.key];
    if (state.nudgingDeck) {
      if (direction) act.jog(state.nudgingDeck, direction);
    } else if (state.crossfaderOn && press.key === 'ArrowLeft') {
      act.setMix((mix) => Math.max(0, mix - 5));
    } else if (state.crossfaderOn && press.key === 'ArrowRight') {
      act.setMix((mix) => Math.min(100, mix + 5));
    }
  }
}

/** Key-up, from either road: a pad key lets its pad go, whatever else holds. */
export function keyUp(press: Pick<KeyPress, 'code'>, act: GlobalKeyActions): void {
  const pad = PAD_CODE.exec(press.code);
  if (pad) act.releasePad(Number(pad[1]));
}
