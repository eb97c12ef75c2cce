import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BpmReadout } from './BpmReadout';

function readout(bpm: number) {
  const onChange = vi.fn();
  render(<BpmReadout bpm={bpm} onChange={onChange} />);
  const field = screen.getByLabelText('Deck BPM') as HTMLInputElement;
  return { field, onChange };
}

/** Focuses the field, types `text` and leaves with `key` (Enter, Escape) or a blur. */
function type(field: HTMLInputElement, text: string, key?: string) {
  act(() => field.focus());
  fireEvent.change(field, { target: { value: text } });
  if (key) fireEvent.keyDown(field, { key });
  else act(() => field.blur());
}

describe('BpmReadout', () => {
  it.each([
    ['128.26', 'Enter', 128.3],
    ['128.26', undefined, 128.3], // leaving the field commits too
    ['40', 'Enter', 40],
    ['250', 'Enter', 250],
    ['126.5 bpm', 'Enter', 126.5], // the leading number counts
    ['300', 'Enter', null],
    ['39.9', 'Enter', null],
    ['fast', 'Enter', null],
    ['140', 'Escape', null],
  ])('typing %j then %s sets %s', (text, key, bpm) => {
    const { field, onChange } = readout(128);
    type(field, text, key);
    if (bpm === null) expect(onChange).not.toHaveBeenCalled();
    else expect(onChange).toHaveBeenCalledExactlyOnceWith(bpm);
    expect(field.value).toBe('128.0'); // the shown tempo is the deck's again
    expect(document.activeElement).not.toBe(field);
  });

  it('steps at once with the arrows, without the typed range', () => {
    const { field, onChange } = readout(249.5);
    act(() => field.focus());
    fireEvent.keyDown(field, { key: 'ArrowUp', shiftKey: true });
    expect(onChange).toHaveBeenLastCalledWith(250.5);
    expect(field.value).toBe('250.5');
    fireEvent.keyDown(field, { key: 'ArrowDown' });
    expect(onChange).toHaveBeenLastCalledWith(250.4);
  });

  it('keeps its keys from the deck and console shortcuts', () => {
    const { field } = readout(120);
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    act(() => field.focus());
    fireEvent.keyDown(field, { key: 's', code: 'KeyS' });
    window.removeEventListener('keydown', outside);
    expect(outside).not.toHaveBeenCalled();
  });

  it('shows --- and cannot be edited without a tempo', () => {
    const { field } = readout(0);
    expect(field.value).toBe('---');
    expect(field.disabled).toBe(true);
  });
});
