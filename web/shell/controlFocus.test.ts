import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startControlFocus } from './controlFocus';

let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  stop = startControlFocus(document);
});
afterEach(() => {
  stop();
  vi.useRealTimers();
  document.body.innerHTML = '';
  document.body.className = '';
});

/** Puts `html` in the page and focuses its element with id "target". */
function focused(html: string): HTMLElement {
  document.body.innerHTML = html;
  const target = document.getElementById('target')!;
  target.focus();
  expect(document.activeElement).toBe(target);
  return target;
}

const keyDown = (target: HTMLElement, init: KeyboardEventInit) => {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

const SCENE_SELECT = '<select id="target"><option>a</option><option>b</option></select>';

describe('keys on a control the mouse left focused', () => {
  it.each([
    // [case, html, key, body class, default prevented, focus kept]
    ['a letter on the console select', SCENE_SELECT, { key: 'f', code: 'KeyF' }, '', true, false],
    [
      'an arrow on the console select',
      SCENE_SELECT,
      { key: 'ArrowDown', code: 'ArrowDown' },
      '',
      true,
      false,
    ],
    [
      'a letter on a form select',
      `<form>${SCENE_SELECT}</form>`,
      { key: 'f', code: 'KeyF' },
      '',
      false,
      true,
    ],
    [
      'Return on a toggle',
      '<button id="target">P</button>',
      { key: 'Enter', code: 'Enter' },
      '',
      true,
      false,
    ],
    [
      'Space on an effect pad',
      '<button id="target">1</button>',
      { key: ' ', code: 'Space' },
      '',
      true,
      false,
    ],
    [
      'Return on a slider',
      '<input id="target" type="range">',
      { key: 'Enter', code: 'Enter' },
      '',
      true,
      false,
    ],
    [
      'Return on a toggle in the drawer',
      '<button id="target">P</button>',
      { key: 'Enter', code: 'Enter' },
      'quick-load-open',
      false,
      true,
    ],
    [
      'Return on a dialog button',
      '<div role="dialog"><button id="target">OK</button></div>',
      { key: 'Enter', code: 'Enter' },
      '',
      false,
      true,
    ],
    [
      'Return in a text field',
      '<input id="target" type="text">',
      { key: 'Enter', code: 'Enter' },
      '',
      false,
      true,
    ],
    [
      'a deck letter on a toggle',
      '<button id="target">P</button>',
      { key: 's', code: 'KeyS' },
      '',
      false,
      true,
    ],
  ])('%s', (_, html, init, bodyClass, prevented, kept) => {
    if (bodyClass) document.body.classList.add(bodyClass);
    const target = focused(html);
    expect(keyDown(target, init).defaultPrevented).toBe(prevented);
    expect(document.activeElement === target).toBe(kept);
  });
});

describe('a mouse choice lets go of the focus', () => {
  it.each([
    ['a toggle', '<button id="target">P</button>', 'pointerup', false],
    ['a slider', '<input id="target" type="range">', 'change', false],
    ['the console select on its choice', SCENE_SELECT, 'change', false],
    // The click that opens its list must not close it again.
    ['the console select on the click that opens it', SCENE_SELECT, 'pointerup', true],
    ['a tab', '<div id="target" role="tab" tabindex="0">Crate</div>', 'pointerup', false],
    ['a text field', '<input id="target" type="text">', 'pointerup', true],
    [
      'a dialog button',
      '<div role="dialog"><button id="target">OK</button></div>',
      'pointerup',
      true,
    ],
  ])('%s', (_, html, type, kept) => {
    const target = focused(html);
    target.dispatchEvent(new Event(type, { bubbles: true }));
    vi.runAllTimers();
    expect(document.activeElement === target).toBe(kept);
  });
});
