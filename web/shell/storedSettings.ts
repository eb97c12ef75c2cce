// The console root's two stored settings; unreadable storage gives the defaults.
import { readItem, writeItem } from '../storage/pageStorage';
import { DEFAULT_THEME, THEME_KEY, isThemeId, type ThemeId } from './themes';

export const CROSSFADER_KEY = 'corvalane-crossfader';

/** The stored theme when it is exactly a theme id, else the default. */
export function readTheme(): ThemeId {
  const stored = readItem(THEME_KEY);
  return isThemeId(stored) ? stored : DEFAULT_THEME;
}

/** Puts the theme on the document and stores it (so an unknown stored value is rewritten). */
export function applyTheme(theme: ThemeId, doc: Document = document): void {
  doc.documentElement.setAttribute('data-theme', theme);
  writeItem(THEME_KEY, theme);
}

/** The crossfader is on unless storage says exactly "off". */
export const readCrossfaderOn = () => readItem(CROSSFADER_KEY) !== 'off';

export const storeCrossfaderOn = (on: boolean) => writeItem(CROSSFADER_KEY, on ? 'on' : 'off');
