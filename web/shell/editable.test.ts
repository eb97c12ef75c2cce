import { describe, expect, it } from 'vitest';
import { isEditableTarget } from './editable';

function element(html: string): Element {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host.querySelector('#target')!;
}

const TEXT_TYPES = ['text', 'search', 'url', 'email', 'password', 'number'];
const OTHER_TYPES = ['range', 'checkbox', 'button', 'radio', 'file', 'color'];
const input = (type: string, expected: boolean): [string, string, boolean] => [
  `an input of type ${type}`,
  `<input id="target" type="${type}">`,
  expected,
];

const cases: [string, string, boolean][] = [
  ['an input without a type', '<input id="target">', true],
  ...TEXT_TYPES.map((type) => input(type, true)),
  input('TEXT', true),
  ['a text area', '<textarea id="target"></textarea>', true],
  ['a select in a form', '<form><select id="target"></select></form>', true],
  ['a select in a dialog', '<div role="dialog"><select id="target"></select></div>', true],
  // The console's own selects take keys only while their list is open (the page sees none then).
  ['a select of the console', '<select id="target"></select>', false],
  ['editable content', '<div id="target" contenteditable="true"></div>', true],
  ['an element inside editable content', '<div contenteditable><b id="target">x</b></div>', true],
  ['plain-text editable content', '<p id="target" contenteditable="plaintext-only"></p>', true],
  [
    'content made read-only inside editable content',
    '<div contenteditable><span id="target" contenteditable="false"></span></div>',
    false,
  ],
  ...OTHER_TYPES.map((type) => input(type, false)),
  ['a button', '<button id="target"></button>', false],
  ['a plain division', '<div id="target"></div>', false],
  ['a vector drawing', '<svg id="target"></svg>', false],
];

describe('isEditableTarget', () => {
  it.each(cases)('%s: %s', (_, html, expected) => {
    expect(isEditableTarget(element(html))).toBe(expected);
  });

  it.each([
    ['no target', null],
    ['an absent target', undefined],
    ['the window', window],
    ['the document', document],
  ])('is false for %s', (_, target) => {
    expect(isEditableTarget(target)).toBe(false);
  });
});
