/** True when the page's query has a "projector" parameter, with any value or none. */
export function isProjectorPage(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has('projector');
}

/**
 * Makes the window's device-pixel ratio read 1 from now on, so every canvas of the
 * projector renders at CSS size whatever display the window moves to.
 */
export function pinDevicePixelRatio(win: Window = window): void {
  Object.defineProperty(win, 'devicePixelRatio', { configurable: true, get: () => 1 });
}
