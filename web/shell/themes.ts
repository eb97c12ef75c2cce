// The eight colour themes. The stylesheet holds their tokens; the page only names the theme.
// The shell starts the window in each theme's page background (src/shell/stored_theme.cpp):
// a new theme, or a new --t-bg, goes there too.

export type ThemeId =
  'original' | 'volt' | 'club' | 'booth' | 'sunset' | 'clear' | 'mono' | 'daylight';

export interface Theme {
  id: ThemeId;
  name: string;
  note: string;
  /** Swatch colours: deck A, deck B and the background, as they show on screen. */
  a: string;
  b: string;
  bg: string;
}

export const THEMES: readonly Theme[] = [
  {
    id: 'original',
    name: 'Original',
    note: 'Graphite with sage and amber',
    a: '#9bbb72',
    b: '#f0a83b',
    bg: '#16171a',
  },
  {
    id: 'volt',
    name: 'Volt',
    note: 'Indigo night, mint and pink',
    a: '#68e3cc',
    b: '#ee62c6',
    bg: '#10131c',
  },
  {
    id: 'club',
    name: 'Club',
    note: 'Midnight blue, sky and pink',
    a: '#38c8ff',
    b: '#ff4c9a',
    bg: '#15191f',
  },
  {
    id: 'booth',
    name: 'Booth',
    note: 'Low glare for dark rooms',
    a: '#e08a3c',
    b: '#d1453b',
    bg: '#140e0d',
  },
  {
    id: 'sunset',
    name: 'Sunset',
    note: 'Warm, lounge evening',
    a: '#f2a65a',
    b: '#e86a8a',
    bg: '#21181c',
  },
  {
    id: 'clear',
    name: 'Clear',
    note: 'Colour-blind safe, high contrast',
    a: '#56b4e9',
    b: '#e69f00',
    bg: '#141416',
  },
  {
    id: 'mono',
    name: 'Mono',
    note: 'Black and white, one red accent',
    a: '#f5f5f5',
    b: '#ff3b30',
    bg: '#111111',
  },
  {
    id: 'daylight',
    name: 'Daylight',
    note: 'Light theme for bright rooms',
    a: '#0f7c7a',
    b: '#d4532b',
    bg: '#f4f1ea',
  },
];

export const DEFAULT_THEME: ThemeId = 'original';
export const THEME_KEY = 'corvalane-theme';

export const isThemeId = (value: unknown): value is ThemeId =>
  THEMES.some((theme) => theme.id === value);
