// The web view's local storage as the page may touch it: every call guarded, since storage
// can be missing, sandboxed or full (the web view refuses writes past about 5.2 million
// characters), and a throw here would otherwise take down whatever render or load asked.

function area(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored text, or null when absent or unreadable. */
export function storedText(key: string): string | null {
  try {
    return area()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Whether the storage took the value. */
export function tryStore(key: string, value: string): boolean {
  const storage = area();
  if (!storage) return false;
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function unstore(key: string): void {
  try {
    area()?.removeItem(key);
  } catch {
    // Nothing to remove from a storage that cannot be reached.
  }
}

/** Every key in storage now. */
export function storedKeys(): string[] {
  const keys: string[] = [];
  try {
    const storage = area();
    if (!storage) return keys;
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null) keys.push(key);
    }
  } catch {
    // A storage that cannot be listed has no keys for us.
  }
  return keys;
}
