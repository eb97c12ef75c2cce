/** Input types the user types text into; keyboard shortcuts leave them alone. */
const TEXT_INPUT_TYPES = new Set(['text', 'search', 'url', 'email', 'password', 'number']);

function isContentEditable(element: HTMLElement): boolean {
  // jsdom does not implement isContentEditable; fall back to the nearest attribute.
  if (typeof element.isContentEditable === 'boolean') return element.isContentEditable;
  const host = element.closest('[contenteditable]');
  return host !== null && host.getAttribute('contenteditable') !== 'false';
}

/** True when the target takes typed text: a field, a text area, a select or editable content. */
export function isEditableTarget(target: EventTarget | null | undefined): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (isContentEditable(target)) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}
