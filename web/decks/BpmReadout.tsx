import { memo, useRef, useState, type KeyboardEvent } from 'react';
import { shownLabel } from '../shell/platform';

/** Typed tempi outside this range are dropped; the arrow keys are not limited. */
const MIN_TYPED_BPM = 40;
const MAX_TYPED_BPM = 250;

const tenth = (bpm: number) => Math.round(bpm * 10) / 10;

/**
 * A deck's tempo as an editable field: type a BPM and leave the field (or press Enter) to
 * set it, Escape to drop the edit; ↑/↓ step it by 0.1, with Shift by 1, at once.
 */
// Memoised: the deck panel renders with each position refresh, the tempo rarely changes.
export const BpmReadout = memo(function BpmReadout({
  bpm,
  onChange,
}: {
  bpm: number;
  onChange(bpm: number): void;
}) {
  const [edit, setEdit] = useState<string | null>(null);
  const cancelled = useRef(false);
  const shown = bpm > 0 ? bpm.toFixed(1) : '---';

  const commit = () => {
    const typed = parseFloat(edit ?? '');
    if (!cancelled.current && edit !== null && typed >= MIN_TYPED_BPM && typed <= MAX_TYPED_BPM)
      onChange(tenth(typed));
    cancelled.current = false;
    setEdit(null);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // The field's keys are its own, never deck or console shortcuts.
    event.stopPropagation();
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      const typed = parseFloat(edit ?? '');
      const base = Number.isFinite(typed) ? typed : bpm;
      const step = (event.shiftKey ? 1 : 0.1) * (event.key === 'ArrowUp' ? 1 : -1);
      const next = tenth(base + step);
      setEdit(next.toFixed(1));
      onChange(next);
    } else if (event.key === 'Escape') {
      cancelled.current = true;
      event.currentTarget.blur();
    } else if (event.key === 'Enter') {
      event.currentTarget.blur();
    }
  };

  return (
    <label className="bpm-readout">
      <input
        type="text"
        aria-label="Deck BPM"
        size={1}
        inputMode="decimal"
        title={shownLabel('Click to change the tempo: type a BPM, or ↑/↓ (⇧ for 1 BPM)')}
        disabled={bpm === 0}
        value={edit ?? shown}
        onFocus={(event) => {
          setEdit(bpm.toFixed(1));
          event.currentTarget.select();
        }}
        onChange={(event) => setEdit(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
      BPM
    </label>
  );
});
