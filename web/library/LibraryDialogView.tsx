import type { KeyboardEvent } from 'react';
import { CAMELOT_CODES } from '../analysis/camelot';
import type { CrateInfo } from '../bridge/types';
import type { LibraryDialog } from './libraryDialog';
import { cleanTrackName } from './trackName';

export interface LibraryDialogViewProps {
  dialog: LibraryDialog;
  crates: readonly CrateInfo[];
  onChange(dialog: LibraryDialog): void;
  onCancel(): void;
  onSubmit(dialog: LibraryDialog): void;
}

const submitLabel = (dialog: LibraryDialog) =>
  dialog.action === 'key' ? 'SET KEY' : dialog.action.toUpperCase();

/** A select has no Enter of its own; here Enter submits the dialog as in a text field. */
const enterSubmits = (event: KeyboardEvent<HTMLSelectElement>) => {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  event.currentTarget.form?.requestSubmit();
};

function DialogField({ dialog, crates, onChange }: LibraryDialogViewProps) {
  switch (dialog.action) {
    case 'rename':
      return (
        <label>
          <span>NEW NAME</span>
          <input
            type="text"
            autoFocus
            value={dialog.value}
            onChange={(event) => onChange({ ...dialog, value: event.target.value })}
          />
        </label>
      );
    case 'copy':
    case 'move':
      return (
        <label>
          <span>DESTINATION CRATE</span>
          <select
            autoFocus
            value={dialog.target}
            onChange={(event) => onChange({ ...dialog, target: event.target.value })}
            onKeyDown={enterSubmits}
          >
            {crates
              .filter((crate) => crate.name !== dialog.crate)
              .map((crate) => (
                <option key={crate.name} value={crate.name}>
                  {crate.name} · {crate.tracks.length} tracks
                </option>
              ))}
          </select>
        </label>
      );
    case 'key':
      return (
        <label>
          <span>CAMELOT KEY</span>
          <select
            autoFocus
            value={dialog.value}
            onChange={(event) => onChange({ ...dialog, value: event.target.value })}
            onKeyDown={enterSubmits}
          >
            <option value="">Auto-detect again</option>
            {CAMELOT_CODES.map((code) => (
              <option key={code} value={code}>
                {code}
              </option>
            ))}
          </select>
        </label>
      );
    case 'delete':
      return (
        <p>
          {dialog.kind === 'crate'
            ? 'This permanently deletes the crate and every track inside it.'
            : `This permanently deletes the audio file from ${dialog.crate}.`}
        </p>
      );
  }
}

/** The shade over the browser and the dialog's form. Names are text, never markup. */
export function LibraryDialogView(props: LibraryDialogViewProps) {
  const { dialog, onCancel, onSubmit } = props;
  const blocked =
    (dialog.action === 'rename' && dialog.value.trim() === '') ||
    ((dialog.action === 'copy' || dialog.action === 'move') && dialog.target === '');
  return (
    <div
      className="library-dialog-shade"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onCancel();
      }}
    >
      <form
        className="library-dialog"
        role="dialog"
        aria-label={`${dialog.kind} ${dialog.action}`}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          // The browser's own Escape (clearing the search) stays out of it.
          event.preventDefault();
          event.stopPropagation();
          onCancel();
        }}
        onMouseDown={(event) => {
          // A press on the dialog's text keeps the focus where it is, so its keys stay here.
          if (!(event.target as Element).closest('input, select, textarea, button')) {
            event.preventDefault();
          }
        }}
        onSubmit={(event) => {
          event.preventDefault();
          if (!blocked) onSubmit(dialog);
        }}
      >
        <small>
          {dialog.kind.toUpperCase()} · {dialog.action.toUpperCase()}
        </small>
        <h3>{dialog.kind === 'crate' ? dialog.name : cleanTrackName(dialog.name)}</h3>
        <DialogField {...props} />
        <div className="library-dialog-buttons">
          <button type="button" onClick={onCancel}>
            CANCEL <kbd>ESC</kbd>
          </button>
          <button
            type="submit"
            className={dialog.action === 'delete' ? 'danger' : 'primary'}
            disabled={blocked}
            // Delete has no field: its button takes the focus, so Enter confirms and Escape cancels.
            autoFocus={dialog.action === 'delete'}
          >
            {submitLabel(dialog)}
          </button>
        </div>
      </form>
    </div>
  );
}
