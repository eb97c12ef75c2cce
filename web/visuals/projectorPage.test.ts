import { afterEach, describe, expect, it } from 'vitest';
import { isProjectorPage, pinDevicePixelRatio } from './projectorPage';

describe('isProjectorPage', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    ['index.html?projector', true],
    ['index.html?projector=1', true],
    ['index.html?projector=', true],
    ['index.html?x=1&projector', true],
    ['index.html', false],
    ['index.html?projectors', false],
    ['index.html?x=projector', false],
    ['index.html#?projector', false],
    ['index.html?x=1#projector', false],
  ])('%s → %s', (address, expected) => {
    window.history.replaceState(null, '', `/${address}`);
    expect(isProjectorPage()).toBe(expected);
  });
});

describe('pinDevicePixelRatio', () => {
  it('makes the ratio read 1 on a dense display and after a move to another', () => {
    // A window whose ratio, like the platform's, comes from a getter on its prototype.
    let reported = 2;
    const win = Object.create({
      get devicePixelRatio() {
        return reported;
      },
    }) as Window;
    pinDevicePixelRatio(win);
    expect(win.devicePixelRatio).toBe(1);
    reported = 1.5;
    expect(win.devicePixelRatio).toBe(1);
  });
});
