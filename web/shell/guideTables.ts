// The keyboard guide's static tables: its sections of actions, the drawn keyboard and the
// first-mix steps. Deck cells come from the deck key table, so the guide names no deck key.
import { DECK_KEYS, keyCaps, type DeckKeyMap } from './deckKeys';
import { ON_MAC, shownLabel } from './platform';

export interface GuideRow {
  action: string;
  detail: string;
  a?: string[];
  b?: string[];
  key?: string[];
  /** Replaces the caps derived from the labels, for ranges and "?". */
  highlight?: string[];
  keywords: string[];
}

export interface GuideSection {
  title: string;
  rows: GuideRow[];
}

type Field = keyof DeckKeyMap;

/** A per-deck row's cells: each entry a field, or "⇧" + a field for its Shift function. */
function deckCells(...fields: (Field | `⇧${Field}`)[]): Pick<GuideRow, 'a' | 'b'> {
  const cells = (keys: DeckKeyMap) =>
    fields.map((field) =>
      field.startsWith('⇧') ? `⇧${keys[field.slice(1) as Field]}` : keys[field as Field],
    );
  return { a: cells(DECK_KEYS.A), b: cells(DECK_KEYS.B) };
}

const COMMAND = shownLabel('⌘/');

export const GUIDE_SECTIONS: readonly GuideSection[] = [
  {
    title: 'Load & play',
    rows: [
      {
        action: 'Load a track',
        detail: 'Open your crates: ← → picks a crate, ↑ ↓ a track, then 1 or 2 loads Deck A or B.',
        key: ['SPACE'],
        keywords: ['load', 'open', 'browse', 'library', 'crates', 'song', 'playlist'],
      },
      {
        action: 'Play / pause',
        detail: 'Press to start; press again to stop.',
        ...deckCells('play'),
        keywords: ['play', 'pause', 'stop', 'start', 'resume', 'transport'],
      },
      {
        action: 'Cue',
        detail:
          'Hold to preview from the cue point, let go to jump back. Tap while playing to stop at the cue.',
        ...deckCells('cue'),
        keywords: ['cue point', 'preview', 'return', 'jump back', 'stutter'],
      },
      {
        action: 'Live crate',
        detail: "Open this session's crate of downloaded tracks.",
        key: ['⇧SPACE'],
        keywords: ['session', 'downloads', 'recent'],
      },
      {
        action: 'Search YouTube',
        detail: 'Search, then Enter queues the result into the current crate.',
        key: ['⌘K'],
        keywords: ['youtube', 'online', 'find', 'download', 'stream'],
      },
      {
        action: 'Import from SoundCloud',
        detail: 'Paste a SoundCloud link to import into the selected crate.',
        key: ['⌘J'],
        keywords: ['soundcloud', 'import', 'link', 'url', 'paste', 'download'],
      },
    ],
  },
  {
    title: 'Match the beat',
    rows: [
      {
        action: 'Sync',
        detail: "Match the other deck's tempo (within ±12 BPM) and line up the beats.",
        ...deckCells('sync'),
        keywords: ['beatmatch', 'beat match', 'match', 'tempo', 'bpm', 'align', 'lock'],
      },
      {
        action: 'Nudge into time',
        detail:
          'Press to start nudging that deck, hold ← → to bend it into time (paused decks scrub), press again to stop. Or swipe sideways with two fingers on a deck or its waveform.',
        ...deckCells('nudge'),
        keywords: ['jog', 'pitch bend', 'bend', 'drift', 'phase', 'trackpad', 'swipe', 'scratch'],
      },
      {
        action: 'Tempo',
        detail:
          "Speed up or slow down by 0.1 BPM: both decks while synced, otherwise the playing deck. ⇧0 returns to the original tempo. You can also click a deck's BPM to type one.",
        key: ['⇧↑', '⇧↓'],
        keywords: ['bpm', 'speed', 'pitch', 'faster', 'slower', 'master tempo', 'reset tempo'],
      },
      {
        action: 'Fix bar one',
        detail:
          'Move bar one (the big notch) a beat earlier or later if the beat detection picked the wrong beat. Remembered per track.',
        ...deckCells('⇧loopDown', '⇧loopUp'),
        keywords: [
          'downbeat',
          'bar',
          'phrase',
          'grid',
          'beatgrid',
          'offset',
          'first beat',
          'wrong',
        ],
      },
    ],
  },
  {
    title: 'Loops & jumps',
    rows: [
      {
        action: 'Loop',
        detail: 'Loop from the nearest beat; press again to release.',
        ...deckCells('loop'),
        keywords: ['repeat', 'roll', 'hold'],
      },
      {
        action: 'Loop size',
        detail: 'Halve or double, from ¼ to 8 bars.',
        ...deckCells('loopDown', 'loopUp'),
        keywords: ['loop length', 'bars', 'beats', 'halve', 'double', 'shorter', 'longer'],
      },
      {
        action: 'Beat jump',
        detail: 'Jump back or forward. While looping, moves the loop.',
        ...deckCells('jumpBack', 'jumpForward'),
        keywords: ['skip', 'seek', 'forward', 'rewind', 'move'],
      },
      {
        action: 'Jump size',
        detail: 'Halve or double the jump, from ¼ to 8 bars.',
        ...deckCells('⇧jumpBack', '⇧jumpForward'),
        keywords: ['jump length', 'bars', 'beats', 'halve', 'double'],
      },
    ],
  },
  {
    title: 'Mix',
    rows: [
      {
        action: 'Volume',
        detail: 'Down / up. Hold ⇧ to jump to 0% or 100%.',
        ...deckCells('volumeDown', 'volumeUp'),
        keywords: ['level', 'gain', 'fader', 'channel', 'loud', 'quiet', 'mute'],
      },
      {
        action: 'Low (bass)',
        detail:
          'Cut / boost. Each EQ band is a pair of neighbouring keys: the left one cuts, the right one boosts. Swap the bass between decks during a blend.',
        ...deckCells('lowDown', 'lowUp'),
        keywords: ['bass', 'kick', 'eq', 'sub', 'kill'],
      },
      {
        action: 'Mid',
        detail: 'Cut / boost vocals and melody.',
        ...deckCells('midDown', 'midUp'),
        keywords: ['vocals', 'melody', 'eq', 'kill'],
      },
      {
        action: 'High',
        detail: 'Cut / boost hats and cymbals.',
        ...deckCells('highDown', 'highUp'),
        keywords: ['treble', 'hats', 'hi-hat', 'cymbals', 'eq', 'kill'],
      },
      {
        action: 'Reset EQ',
        detail: 'All three bands back to 0 dB. Double-click a knob to reset just that band.',
        ...deckCells('⇧eqReset'),
        keywords: ['eq', 'flat', 'zero', 'neutral'],
      },
      {
        action: 'Crossfade',
        detail:
          'Slide toward Deck A or B. Hold ⇧ to cut straight to one side. Turn the crossfader off in Settings to mix with the volume faders only.',
        key: ['←', '→'],
        keywords: ['crossfader', 'fade', 'blend', 'transition', 'mix', 'switch', 'cut'],
      },
    ],
  },
  {
    title: 'Effects',
    rows: [
      {
        action: 'Choose FX deck',
        detail:
          'Tap to step: off → Deck A → Deck B → both. ⇧Tab steps back. The chosen deck glows and shows “FX”.',
        key: ['TAB', '⇧TAB'],
        keywords: ['effects', 'fx', 'target', 'apply'],
      },
      {
        action: 'Hold an effect',
        detail:
          'Keys 1–4 play your four effects (Filter, Echo, Reverb and Roll unless you change them in Settings). They stack; Roll plays alone.',
        key: ['1', '2', '3', '4'],
        keywords: [
          'filter',
          'echo',
          'delay',
          'reverb',
          'roll',
          'spiral',
          'lowpass',
          'flanger',
          'phaser',
          'gate',
          'noise',
          'riser',
          'effects',
          'fx',
          'settings',
        ],
      },
      {
        action: 'Keep an effect on',
        detail: 'Latch it without holding; press again to release.',
        key: ['⇧1–4'],
        highlight: ['⇧', '1', '2', '3', '4'],
        keywords: ['latch', 'sticky', 'toggle', 'effects', 'fx'],
      },
      {
        action: 'Everything off',
        detail: ON_MAC
          ? 'Turn effects off and back to the default step. In full screen, macOS uses Esc to exit, so Tab back to Off instead.'
          : 'Turn effects off and back to the default step. In full screen, your computer may use Esc to exit, so Tab back to Off instead.',
        key: ['ESC'],
        keywords: ['escape', 'reset', 'panic', 'clear', 'stop effects'],
      },
    ],
  },
  {
    title: 'Projector',
    rows: [
      {
        action: 'Change projector scene',
        detail: 'Step through the scenes while the projector window is open.',
        key: ['⇧[', '⇧]'],
        keywords: ['visuals', 'scene', 'display', 'screen', 'vj'],
      },
      {
        action: 'Leave projector full screen',
        detail: 'Double-click the projector window to enter full screen.',
        key: ['ESC'],
        keywords: ['fullscreen', 'exit', 'escape', 'display'],
      },
    ],
  },
  {
    title: 'Help',
    rows: [
      {
        action: 'Show keys on the console',
        detail: 'Hold to see every key in place; double-tap to keep them showing.',
        key: ['⌥'],
        keywords: ['shortcuts', 'hotkeys', 'cheat sheet', 'option', 'alt'],
      },
      {
        action: 'This guide',
        detail: `Open or close (${COMMAND} works too). Esc also closes; / searches.`,
        key: ['?'],
        highlight: ['⇧', '/'],
        keywords: ['help', 'keyboard', 'shortcuts', 'hotkeys', 'question'],
      },
    ],
  },
];

/**
 * The drawn keyboard, row by row, laid out as the computer's own: a Mac's bottom row reads
 * ⌃ ⌥ ⌘; a PC's reads Ctrl (the ⌘ cap, doing its work), Super (the ⌃ cap), Alt.
 */
export const GUIDE_KEYBOARD_ROWS: readonly (readonly string[])[] = [
  ['ESC', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0'],
  ['TAB', 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']'],
  ['A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', "'"],
  ['⇧', 'Z', 'X', 'C', 'V', 'B', 'N', 'M', ',', '.', '/'],
  [...(ON_MAC ? ['⌃', '⌥', '⌘'] : ['⌘', '⌃', '⌥']), 'SPACE', '←', '↑', '↓', '→'],
];

export const MODIFIER_KEYS: ReadonlySet<string> = new Set(['⇧', '⌃', '⌥', '⌘']);

export interface FirstMixStep {
  step: string;
  keys: string[];
}

export const FIRST_MIX_STEPS: readonly FirstMixStep[] = [
  { step: 'Load a track', keys: ['SPACE'] },
  { step: 'Play Deck A', keys: [DECK_KEYS.A.play] },
  { step: 'Load Deck B, then sync it', keys: [DECK_KEYS.B.sync] },
  { step: 'Start B on a big notch', keys: [DECK_KEYS.B.play] },
  { step: 'Crossfade over, swap the bass', keys: ['→', DECK_KEYS.A.lowDown, DECK_KEYS.B.lowUp] },
];

const capsOf = (labels: readonly string[] | undefined) => (labels ?? []).flatMap(keyCaps);

/** The keycaps a row lights: its highlight, else those of its A, B and global labels. */
export function rowKeyCaps(row: GuideRow): string[] {
  return row.highlight ?? [...capsOf(row.a), ...capsOf(row.b), ...capsOf(row.key)];
}

export type Owner = 'a' | 'b' | 'g';

/** Which decks or global actions use each keycap; modifiers always count as global. */
export function keyOwners(
  sections: readonly GuideSection[] = GUIDE_SECTIONS,
): Map<string, Set<Owner>> {
  const owners = new Map<string, Set<Owner>>();
  const mark = (cap: string, owner: Owner) => {
    const set = owners.get(cap) ?? new Set<Owner>();
    set.add(MODIFIER_KEYS.has(cap) ? 'g' : owner);
    owners.set(cap, set);
  };
  for (const row of sections.flatMap((section) => section.rows)) {
    for (const cap of capsOf(row.a)) mark(cap, 'a');
    for (const cap of capsOf(row.b)) mark(cap, 'b');
    for (const cap of row.highlight ?? capsOf(row.key)) mark(cap, 'g');
  }
  return owners;
}

/** The colour class of a drawn key: a deck's mark wins over a global one. */
export function ownerClass(marks: ReadonlySet<Owner> | undefined): string {
  if (marks?.has('a')) return 'own-a';
  if (marks?.has('b')) return 'own-b';
  if (marks?.has('g')) return 'own-g';
  return 'unused';
}

/** The search needle: trimmed, lower case; empty matches every row. */
export const needleOf = (query: string) => query.trim().toLowerCase();

/** Whether a row's text holds the needle as one piece (labels as the user sees them). */
export function rowMatches(row: GuideRow, needle: string): boolean {
  if (!needle) return true;
  const labels = [...(row.a ?? []), ...(row.b ?? []), ...(row.key ?? [])].map(shownLabel);
  const text = [row.action, shownLabel(row.detail), ...labels, ...row.keywords].join(' ');
  return text.toLowerCase().includes(needle);
}

/** Keycaps the matching rows use, or null while the needle is empty (nothing fades). */
export function matchedKeys(needle: string, sections = GUIDE_SECTIONS): Set<string> | null {
  if (!needle) return null;
  const rows = sections.flatMap((section) => section.rows).filter((row) => rowMatches(row, needle));
  return new Set(rows.flatMap(rowKeyCaps));
}

/** The drawn key a physical key lights; off the Mac Ctrl does ⌘'s work and shows on its key. */
export function guideKeyForCode(
  code: string,
  keyLabel: (code: string) => string | null,
): string | null {
  if (!ON_MAC && code.startsWith('Control')) return '⌘';
  if (!ON_MAC && code.startsWith('Meta')) return '⌃';
  return keyLabel(code);
}

/** What a drawn key shows: key names in lower case, as on the keys themselves. */
export function keyCapText(cap: string): string {
  if (cap === 'SPACE' || cap === 'ESC' || cap === 'TAB') return cap.toLowerCase();
  if (!ON_MAC && MODIFIER_KEYS.has(cap)) return shownLabel(cap).toLowerCase();
  return cap;
}
