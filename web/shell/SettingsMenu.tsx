// The header's settings button and its panel: the crossfader switch, the effects on the
// keys 1 to 4 and the theme. The menu stores nothing: the console root holds every value.
import { useEffect, useRef, useState, type PointerEvent } from 'react';
import {
  DEFAULT_FX_SLOTS,
  FX_BY_KIND,
  FX_CATALOGUE,
  type FxKind,
  type FxSlots,
} from '../decks/fxSlots';
import { THEMES, type Theme, type ThemeId } from './themes';

export interface SettingsMenuProps {
  theme: ThemeId;
  onTheme(theme: ThemeId): void;
  crossfader: boolean;
  onCrossfader(on: boolean): void;
  fxSlots: FxSlots;
  onFxSlots(slots: FxSlots): void;
}

/** A cog with eight rounded teeth around the 24-unit box. */
const COG =
  'M9.78 4L10.28 1.14A11 11 0 0 1 13.72 1.14L14.22 4A8.3 8.3 0 0 1 16.09 4.78L18.47 3.1A11 11 0 0 1 20.9 5.53L19.22 7.91A8.3 8.3 0 0 1 20 9.78L22.86 10.28A11 11 0 0 1 22.86 13.72L20 14.22A8.3 8.3 0 0 1 19.22 16.09L20.9 18.47A11 11 0 0 1 18.47 20.9L16.09 19.22A8.3 8.3 0 0 1 14.22 20L13.72 22.86A11 11 0 0 1 10.28 22.86L9.78 20A8.3 8.3 0 0 1 7.91 19.22L5.53 20.9A11 11 0 0 1 3.1 18.47L4.78 16.09A8.3 8.3 0 0 1 4 14.22L1.14 13.72A11 11 0 0 1 1.14 10.28L4 9.78A8.3 8.3 0 0 1 4.78 7.91L3.1 5.53A11 11 0 0 1 5.53 3.1L7.91 4.78A8.3 8.3 0 0 1 9.78 4Z';

/** Keeps the focus where it was, so the console keys go on working. */
const keepFocus = (event: PointerEvent) => event.preventDefault();

/** The slots after putting `kind` on slot `selected`; a kind already on a key swaps over. */
export function assignFx(slots: FxSlots, selected: number, kind: FxKind): FxSlots {
  const next: FxSlots = [...slots];
  const holder = next.indexOf(kind);
  if (holder >= 0) next[holder] = next[selected];
  next[selected] = kind;
  return next;
}

export function ThemeSwatch({ option }: { option: Theme }) {
  return (
    <span className="theme-swatch" aria-hidden="true" style={{ background: option.bg }}>
      <i style={{ background: option.a }} />
      <i style={{ background: option.b }} />
    </span>
  );
}

export function SettingsMenu(props: SettingsMenuProps) {
  const { theme, crossfader, fxSlots } = props;
  const [open, setOpen] = useState(false);
  const [selected, setSelected] = useState(0);
  const [previewed, setPreviewed] = useState<FxKind | null>(null);
  const root = useRef<HTMLDivElement>(null);

  // Neither listener stops its event: the press still acts where it lands, and Escape
  // still reaches the console keys.
  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: Event) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('pointerdown', onPointerDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('pointerdown', onPointerDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [open]);

  const changed = fxSlots.some((kind, slot) => kind !== DEFAULT_FX_SLOTS[slot]);
  const described = FX_BY_KIND[previewed ?? fxSlots[selected]];

  return (
    <div className="theme-picker settings-menu" ref={root}>
      <button
        type="button"
        aria-haspopup="dialog"
        aria-expanded={open}
        aria-label="Settings"
        title="Settings"
        onClick={() => setOpen((was) => !was)}
      >
        <svg
          viewBox="0 0 24 24"
          width="16"
          height="16"
          aria-hidden="true"
          className="settings-icon"
        >
          <path d="M12 15.5a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7Z" />
          <path d={COG} />
        </svg>
      </button>
      {open && (
        <div className="theme-menu settings-panel" role="dialog" aria-label="Settings">
          <small>Mixing</small>
          <label className="settings-switch">
            <span>
              <b>Crossfader</b>
              <em>
                {crossfader
                  ? 'Blend the decks with the crossfader.'
                  : 'Off: each deck plays at its own volume fader.'}
              </em>
            </span>
            <input
              type="checkbox"
              role="switch"
              checked={crossfader}
              onChange={(event) => props.onCrossfader(event.target.checked)}
            />
            <i aria-hidden="true" />
          </label>

          <small className="settings-fx-head">
            Effects <em>keys 1–4</em>
            {changed && (
              <button
                type="button"
                className="settings-fx-reset"
                onClick={() => props.onFxSlots([...DEFAULT_FX_SLOTS])}
              >
                Reset
              </button>
            )}
          </small>
          <div className="fx-keys" role="radiogroup" aria-label="Effect keys">
            {fxSlots.map((kind, slot) => (
              <button
                key={slot}
                type="button"
                role="radio"
                aria-checked={slot === selected}
                className={slot === selected ? 'selected' : undefined}
                onPointerDown={keepFocus}
                onClick={() => setSelected(slot)}
              >
                <kbd>{slot + 1}</kbd>
                <span>{FX_BY_KIND[kind].name}</span>
              </button>
            ))}
          </div>
          <div
            className="fx-palette"
            aria-label={`Effect for key ${selected + 1}`}
            onPointerLeave={() => setPreviewed(null)}
          >
            {FX_CATALOGUE.map((entry) => {
              const current = fxSlots[selected] === entry.kind;
              const slot = current ? selected : fxSlots.indexOf(entry.kind);
              return (
                <button
                  key={entry.kind}
                  type="button"
                  className={current ? 'current' : slot >= 0 ? 'assigned' : undefined}
                  aria-pressed={current}
                  title={entry.note}
                  onPointerDown={keepFocus}
                  onPointerEnter={() => setPreviewed(entry.kind)}
                  onClick={() => props.onFxSlots(assignFx(fxSlots, selected, entry.kind))}
                >
                  {entry.name}
                  {slot >= 0 && <i>{slot + 1}</i>}
                </button>
              );
            })}
          </div>
          <p className="fx-describe">
            <b>{described.name}</b> {described.note}
          </p>

          <small>Theme</small>
          {THEMES.map((option) => (
            <button
              key={option.id}
              type="button"
              role="menuitemradio"
              aria-checked={option.id === theme}
              className={option.id === theme ? 'active' : undefined}
              onClick={() => props.onTheme(option.id)}
            >
              <ThemeSwatch option={option} />
              <span>
                <b>{option.name}</b>
                <em>{option.note}</em>
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
