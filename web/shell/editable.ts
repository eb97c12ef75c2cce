/** Input types the user types text into; keyboard shortcuts leave them alone. */
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'password', 'number']);

function isContentEditable(element: HTMLElement): boolean {
  // jsdom does not implement isContentEditable; fall back to the nearest attribute.
  if (typeof element.isContentEditable === 'boolean') return element.isContentEditable;
  const host = element.closest('[contenteditable]');
  return host !== null && host.getAttribute('contenteditable') !== 'false';
}

/** True inside a dialog: the dialog has the keys (Escape cancels it, Enter confirms it). */
export function isInDialog(target: EventTarget | null | undefined): boolean {
  return target instanceof Element && target.closest('[role="dialog"]') !== null;
}

/** Where a control belongs to a form the user is filling in, not to the console. */
const FORM_SCOPE = 'form, [role="dialog"]';

/**
 * A select of the console itself (outside any form or dialog), such as the projector's scene
 * or the waveform zoom. It takes keys only while its list is open, and then the list has them,
 * not the page; a closed one must not hold the deck keys.
 */
export function isConsoleSelect(
  target: EventTarget | null | undefined,
): target is HTMLSelectElement {
  return target instanceof HTMLSelectElement && target.closest(FORM_SCOPE) === null;
}

/** True when the target takes typed text: a field, a text area, a form's select or editable content. */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (isContentEditable(target)) return true;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLSelectElement) return !isConsoleSelect(target);
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

/**
 * A button-like control of the console (buttons, toggles, sliders, tabs, the console's
 * selects) outside any form or dialog: a mouse choice in one must leave the keys to the decks.
 */
export function isConsoleControl(target: EventTarget | null | undefined): target is HTMLElement {
  if (!(target instanceof HTMLElement) || target.closest(FORM_SCOPE) !== null) return false;
  if (isEditableTarget(target)) return false;
  return (
    target instanceof HTMLButtonElement ||
    target instanceof HTMLSelectElement ||
    target instanceof HTMLInputElement ||
    target.matches(
      '[role="tab"], [role="button"], [role="switch"], [role="slider"], summary, a[href]',
    )
  );
}
