// Platform wording and modifiers. The console was designed around the Mac's ⌘ key; elsewhere
// Ctrl does its work, and texts name the computer and the file manager instead.

/** True inside a Mac's web view; decided once, the platform never changes under a page. */
export const ON_MAC = typeof navigator !== 'undefined' && /^Mac/.test(navigator.platform);

interface ModifierState {
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

/** ⌘ held, alone among ⌘, ⌃ and ⌥; off the Mac Ctrl counts as ⌘ (so ⌃ cannot exclude it). */
export function commandOnly(event: ModifierState): boolean {
  if (event.altKey) return false;
  if (ON_MAC) return event.metaKey && !event.ctrlKey;
  return event.metaKey || event.ctrlKey;
}

/** What a PC keyboard prints on the keys the Mac marks ⌘, ⌥, ⌃ and ⇧ (Ctrl does ⌘'s work). */
const PC_MODIFIER_NAMES: Readonly<Record<string, string>> = {
  '⌘': 'Ctrl',
  '⌥': 'Alt',
  '⌃': 'Super',
  '⇧': 'Shift',
};

/**
 * A key label or text as shown to the user: off the Mac "⌘K" reads "Ctrl+K", "⇧⌫" reads
 * "Shift+⌫", "⇧-click" reads "Shift-click" and a lone "⇧" reads "Shift".
 */
export function shownLabel(label: string): string {
  if (ON_MAC) return label;
  return label.replace(/[⌘⌥⌃⇧](?=(.?))/gu, (modifier: string, next: string) =>
    next && !/[\s-]/u.test(next) ? `${PC_MODIFIER_NAMES[modifier]}+` : PC_MODIFIER_NAMES[modifier],
  );
}

/** The user's computer, as texts name it. */
export const COMPUTER = ON_MAC ? 'Mac' : 'computer';
