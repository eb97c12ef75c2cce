// The console's side of the visuals. The frame feed arrives with the projector work;
// the scene is stored on every change and ⇧[ / ⇧] step it while the projector is open.
import { useEffect, useRef } from 'react';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import { SCENE_KEY, stepScene, type SceneKind } from './visualScenes';

const STEPS: Readonly<Record<string, number>> = { BracketLeft: -1, BracketRight: 1 };

export function useVisualFeed(
  scene: SceneKind,
  setScene: (update: (scene: SceneKind) => SceneKind) => void,
  projectorOpen: boolean,
): void {
  useEffect(() => {
    try {
      localStorage.setItem(SCENE_KEY, scene);
    } catch {
      // the scene still holds for this run
    }
  }, [scene]);

  const setter = useRef(setScene);
  useEffect(() => {
    setter.current = setScene;
  });

  useEffect(() => {
    if (!projectorOpen) return;
    const step = (code: string) => {
      const by = STEPS[code];
      if (by) setter.current((current) => stepScene(current, by));
    };
    const onKeyDown = (event: KeyboardEvent) => {
      const tag = (event.target as HTMLElement | null)?.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return;
      if (event.shiftKey) step(event.code);
    };
    const onNative = (event: Event) => {
      const detail = (event as CustomEvent<NativeControlDetail>).detail;
      if (detail?.phase === 'down' && !detail.repeat && detail.shift) step(detail.code);
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener(NATIVE_CONTROL_EVENT, onNative);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener(NATIVE_CONTROL_EVENT, onNative);
    };
  }, [projectorOpen]);
}
