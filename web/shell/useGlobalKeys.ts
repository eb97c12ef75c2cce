import { useEffect, useLayoutEffect, useRef } from 'react';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import {
  keyUp,
  stageOne,
  stageTwo,
  type GlobalKeyActions,
  type GlobalKeyState,
  type KeyPress,
} from './globalKeys';
import { pressFromNative } from './nativePress';

/** Body classes that announce the console's overlays and view to the other key handlers. */
function useBodyClasses(state: GlobalKeyState): void {
  useEffect(() => {
    const body = document.body.classList;
    body.toggle('help-open', state.helpOpen);
    body.toggle('quick-load-open', state.quickLoadOpen);
    body.toggle('library-mode', state.view === 'library');
  }, [state.helpOpen, state.quickLoadOpen, state.view]);
  useEffect(
    () => () => document.body.classList.remove('help-open', 'quick-load-open', 'library-mode'),
    [],
  );
}

/**
 * Routes the console-wide keys. The listeners stay attached for the root's life and read
 * the latest state; stage two of a page key-down reads the state from before that press,
 * since React may re-render between the two stages.
 */
export function useGlobalKeys(state: GlobalKeyState, actions: GlobalKeyActions): void {
  const latest = useRef({ state, actions });
  useLayoutEffect(() => {
    latest.current = { state, actions };
  });
  useBodyClasses(state);

  useEffect(() => {
    let pressed: { event: Event; state: GlobalKeyState } | null = null;
    const onCapture = (event: KeyboardEvent) => {
      const { state: before, actions: act } = latest.current;
      pressed = { event, state: before };
      stageOne(event, before, act, document.body.classList.contains('help-open'));
    };
    const onBubble = (event: KeyboardEvent) => {
      const { state: now, actions: act } = latest.current;
      const before = pressed?.event === event ? pressed.state : now;
      pressed = null;
      stageTwo(event, before, act);
    };
    const onKeyUp = (event: KeyboardEvent) => keyUp(event, latest.current.actions);
    const onNative = (event: Event) => {
      const detail = (event as CustomEvent<NativeControlDetail>).detail;
      if (!detail) return;
      const press: KeyPress = pressFromNative(detail);
      if (detail.phase === 'down') stageTwo(press, latest.current.state, latest.current.actions);
      else keyUp(press, latest.current.actions);
    };
    const onBlur = () => latest.current.actions.releaseHeldPads();

    window.addEventListener('keydown', onCapture, true);
    window.addEventListener('keydown', onBubble);
    window.addEventListener('keyup', onKeyUp);
    window.addEventListener(NATIVE_CONTROL_EVENT, onNative);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('keydown', onCapture, true);
      window.removeEventListener('keydown', onBubble);
      window.removeEventListener('keyup', onKeyUp);
      window.removeEventListener(NATIVE_CONTROL_EVENT, onNative);
      window.removeEventListener('blur', onBlur);
    };
  }, []);
}
