import { useNativeKeyBridge } from '../bridge/useNativeKeyBridge';
import { useShortcutGate } from '../bridge/useShortcutGate';
import { BrandMark } from './BrandMark';

/** The console window's root. The bridge runs before the gate, so the gate's first release finds it. */
export function ConsoleApp() {
  useNativeKeyBridge();
  useShortcutGate();
  return (
    <>
      <header>
        <div className="brand">
          <BrandMark />
          <h1>CORVALANE</h1>
        </div>
      </header>
      <main />
      <footer />
    </>
  );
}
