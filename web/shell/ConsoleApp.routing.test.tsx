import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { beforeEach, expect, it, vi } from 'vitest';
import { mockCommandChannel } from '../bridge/mockCommandChannel';
import { NATIVE_CONTROL_EVENT, type NativeControlDetail } from '../bridge/nativeControl';
import type { DeckProps } from '../decks/Deck';
import { EMPTY_SNAPSHOT, type DeckId } from '../decks/deckTypes';
import type { CrateBrowserProps } from '../library/CrateBrowser';
import { ConsoleApp } from './ConsoleApp';

// The console's key routing as one table: (view, focus, key, modifiers, repeat) → what
// changes. Each row drives the real console root and compares everything a console key
// may change, so a row also fails when a key does more than it should.

// What the console root hands its decks and its library browser, as last rendered.
const seen = vi.hoisted(() => ({
  decks: {} as Partial<Record<DeckId, DeckProps>>,
  browser: null as CrateBrowserProps | null,
}));

// The decks stand in as probes: deck A reports an analysis (124 BPM heard at rate 1.05,
// 130.2 BPM), so the tempo keys have a master, and both record their props.
vi.mock('../decks/Deck', () => ({
  Deck(props: DeckProps) {
    seen.decks[props.id] = props;
    const { id, onScope } = props;
    useEffect(() => {
      if (id === 'A')
        onScope({
          ...EMPTY_SNAPSHOT,
          track: 'a.mp3',
          analysis: { bpm: 124, downbeat: 0 },
          rate: 1.05,
        });
    }, [id, onScope]);
    return null;
  },
}));
vi.mock('../library/CrateBrowser', async (original) => {
  const real = await original<typeof import('../library/CrateBrowser')>();
  return {
    ...real,
    CrateBrowser(props: CrateBrowserProps) {
      seen.browser = props;
      return real.CrateBrowser(props);
    },
  };
});

const SEARCH = ['corvalane-online-search-focus'];
const LINK = ['corvalane-soundcloud-import-focus'];
/** The focus requests the routing sent, in order. */
const sent: string[] = [];
for (const name of [...SEARCH, ...LINK]) window.addEventListener(name, () => sent.push(name));

/** Everything a console key may change, read from the page and from the probes. */
function observe(prevented: boolean) {
  const { A, B } = seen.decks;
  const focused = document.activeElement;
  return {
    drawer: document.body.classList.contains('quick-load-open'),
    live: document.querySelector('.live-crate-pane.active') !== null,
    area: seen.browser!.navigationArea,
    guide: screen.queryByRole('dialog', { name: 'Keyboard guide' }) !== null,
    fx: document.querySelector('.fx-toggle b')!.textContent,
    mix: (screen.getByLabelText('Crossfader') as HTMLInputElement).value,
    nudge: A!.nudging ? 'A' : B!.nudging ? 'B' : null,
    jog: A!.jogRequest ? `${A!.jogRequest.deck} ${A!.jogRequest.direction}` : null,
    tempoA: A!.tempoFactor.toFixed(4),
    focus: focused === document.body ? 'none' : focused?.getAttribute('aria-label'),
    sent: [...sent],
    prevented,
  };
}
type Seen = ReturnType<typeof observe>;

/** The fields that differ. */
function changes(before: Seen, after: Seen): Partial<Seen> {
  return Object.fromEntries(
    Object.entries(after).filter(
      ([field, value]) => JSON.stringify(value) !== JSON.stringify(before[field as keyof Seen]),
    ),
  );
}

const nextFrames = () =>
  act(async () => {
    for (let frame = 0; frame < 2; frame++) await new Promise(requestAnimationFrame);
  });

// key label → [key without ⇧, key with ⇧, code]
const KEYS: Record<string, [string, string, string]> = {
  Space: [' ', ' ', 'Space'],
  K: ['k', 'K', 'KeyK'],
  J: ['j', 'J', 'KeyJ'],
  '/': ['/', '?', 'Slash'],
  Q: ['q', 'Q', 'KeyQ'],
  '0': ['0', ')', 'Digit0'],
  '→': ['ArrowRight', 'ArrowRight', 'ArrowRight'],
  '↑': ['ArrowUp', 'ArrowUp', 'ArrowUp'],
};

/** What is on screen before the press, set up with the pointer, never with keys. */
type View = 'mix' | 'mix, drawer open' | 'mix, guide open' | 'mix, deck A nudging' | 'library';
/** Where the key goes: the page, nothing focused; the library's filter field; the native road. */
type Focus = 'none' | 'filter field' | 'native';
type Modifiers = '' | 'Shift+' | 'Ctrl+';

const searchPane = { live: true, focus: 'Search YouTube', prevented: true };
const online = { ...searchPane, sent: SEARCH };

// A repeat is the system's auto-repeat on the page road, or the bridge's on the native road.
const ROUTES: [View, Focus, Modifiers, string, boolean, Partial<Seen>][] = [
  // Space types into a field and does nothing in the library view.
  ['mix, drawer open', 'filter field', '', 'Space', false, {}],
  ['library', 'filter field', '', 'Space', false, {}],
  ['library', 'none', '', 'Space', false, {}],
  ['mix', 'none', '', 'Space', false, { drawer: true, area: 'crates', prevented: true }],
  ['mix', 'none', '', 'Space', true, { prevented: true }],
  ['mix, drawer open', 'none', '', 'Space', false, { drawer: false, prevented: true }],
  ['mix', 'none', 'Shift+', 'Space', false, { ...searchPane, drawer: true }],
  // Ctrl+K: the online search, also from a field; the drawer only in the mix view.
  ['mix', 'none', 'Ctrl+', 'K', false, { ...online, drawer: true }],
  ['mix, drawer open', 'none', 'Ctrl+', 'K', false, { ...online, area: 'tracks' }],
  ['mix', 'filter field', 'Ctrl+', 'K', false, { ...online, drawer: true }],
  ['library', 'none', 'Ctrl+', 'K', false, online],
  ['mix', 'none', 'Ctrl+', 'K', true, { prevented: true }],
  ['mix, guide open', 'none', 'Ctrl+', 'K', false, {}],
  // Ctrl+J: the link import, with the live pane off and the link field focused.
  [
    'mix',
    'none',
    'Ctrl+',
    'J',
    false,
    { drawer: true, sent: LINK, prevented: true, focus: 'Link to import' },
  ],
  // Ctrl+/ opens and closes the guide, in either view, but not from a field.
  ['mix', 'none', 'Ctrl+', '/', false, { guide: true, prevented: true }],
  ['library', 'none', 'Ctrl+', '/', false, { guide: true, prevented: true }],
  ['mix, guide open', 'none', 'Ctrl+', '/', false, { guide: false, prevented: true }],
  ['mix', 'filter field', 'Ctrl+', '/', false, {}],
  // Q: nudge mode once per press, never with Shift.
  ['mix', 'native', '', 'Q', false, { nudge: 'A' }],
  ['mix', 'none', '', 'Q', true, { prevented: true }],
  ['mix', 'native', 'Shift+', 'Q', false, {}],
  ['mix', 'none', 'Shift+', 'Q', false, {}],
  // In nudge mode the arrows jog, on every repeat; Shift+→ still cuts the crossfader.
  ['mix, deck A nudging', 'native', '', '→', true, { jog: 'A 1' }],
  ['mix, deck A nudging', 'native', 'Shift+', '→', false, { mix: '100' }],
  // Shift+0 resets the master's tempo once per press; Shift+↑ steps it on every repeat.
  ['mix', 'native', 'Shift+', '0', false, { tempoA: '0.9524' }],
  ['mix', 'none', 'Shift+', '0', true, { prevented: true }],
  ['mix', 'native', 'Shift+', '↑', true, { tempoA: '1.0008' }],
];

beforeEach(() => {
  seen.decks = {};
  seen.browser = null;
  sent.length = 0;
  mockCommandChannel({ set_native_shortcuts_enabled: null });
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

it.each(ROUTES)(
  '%s, focus %s: %s%s, repeat %s',
  async (view, focus, modifiers, label, repeat, action) => {
    render(<ConsoleApp />);
    if (view === 'library') fireEvent.click(screen.getByRole('button', { name: 'LIBRARY' }));
    if (view === 'mix, drawer open') act(() => seen.decks.A!.onRequestLoad());
    if (view === 'mix, guide open')
      fireEvent.click(screen.getByRole('button', { name: 'Keyboard guide' }));
    if (view === 'mix, deck A nudging') act(() => seen.decks.A!.onToggleNudge());
    await nextFrames();
    if (focus === 'filter field') screen.getByLabelText('Filter tracks').focus();
    else (document.activeElement as HTMLElement | null)?.blur();

    const before = observe(false);
    const [plain, shifted, code] = KEYS[label];
    const shiftKey = modifiers === 'Shift+';
    let prevented = false;
    if (focus === 'native') {
      const detail: NativeControlDetail = {
        key: shiftKey ? shifted : plain,
        code,
        shift: shiftKey,
        phase: 'down',
        repeat,
      };
      act(() => void window.dispatchEvent(new CustomEvent(NATIVE_CONTROL_EVENT, { detail })));
    } else {
      prevented = !fireEvent.keyDown(document.activeElement!, {
        key: shiftKey ? shifted : plain,
        code,
        shiftKey,
        ctrlKey: modifiers === 'Ctrl+',
        repeat,
      });
    }
    await nextFrames();
    expect(changes(before, observe(prevented))).toEqual(action);
  },
);
