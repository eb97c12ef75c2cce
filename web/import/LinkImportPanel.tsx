// Importing from a link: the closed toggle, the link form, and the preview with a check box
// per track. Titles from the network are shown as text, never as markup.
import { useEffect, useRef } from 'react';
import { formatBytes, formatClock } from '../decks/formatters';
import type { LinkImport } from './useLinkImport';

export interface LinkImportPanelProps {
  link: LinkImport;
  crateName: string | undefined;
}

export function LinkImportPanel({ link, crateName }: LinkImportPanelProps) {
  const field = useRef<HTMLInputElement>(null);
  const { open, preview, error, busy } = link;

  // Focused when it is shown, and on each request from the console root.
  useEffect(() => {
    if (open && !preview) field.current?.focus();
  }, [open, preview, link.focusRequest]);

  if (!open) {
    return (
      <div className="crate-import-toggle">
        <button type="button" onClick={() => link.setOpen(true)}>
          + IMPORT FROM URL
        </button>
        <small>YOUTUBE / SOUNDCLOUD · PERMITTED MEDIA</small>
      </div>
    );
  }

  const close = () => {
    link.setOpen(false);
    link.setError('');
  };
  const count = link.selected.size;
  return (
    <section className="import-panel">
      {preview ? (
        <div className="import-preview">
          <header>
            <small>IMPORT PREVIEW</small>
            <b>{preview.title}</b>
            <span>
              {preview.item_count} TRACKS · ~{formatBytes(preview.estimated_bytes)} ·{' '}
              {preview.already_imported} ALREADY HERE
            </span>
            <button type="button" onClick={link.dropPreview}>
              ← URL
            </button>
          </header>
          <div className="import-preview-list">
            {preview.items.map((item) => (
              <label key={item.id} className={item.already_imported ? 'imported' : undefined}>
                <input
                  type="checkbox"
                  disabled={item.already_imported}
                  checked={link.selected.has(item.id) && !item.already_imported}
                  onChange={() => link.toggle(item.id)}
                />
                <span>{item.title}</span>
                <small>
                  {item.already_imported
                    ? 'IMPORTED'
                    : item.duration !== null
                      ? formatClock(item.duration)
                      : '—'}
                </small>
              </label>
            ))}
          </div>
          <footer>
            <small>{formatBytes(preview.available_bytes)} FREE · PERMITTED MEDIA ONLY</small>
            <button
              type="button"
              className="import-start"
              disabled={busy || count === 0}
              onClick={() => void link.queue()}
            >
              {busy ? 'QUEUING…' : `IMPORT ${count} ${count === 1 ? 'TRACK' : 'TRACKS'}`}
            </button>
            <button
              type="button"
              onClick={() => {
                link.dropPreview();
                link.setOpen(false);
              }}
            >
              ×
            </button>
          </footer>
        </div>
      ) : (
        <form
          className="crate-import"
          onSubmit={(event) => {
            event.preventDefault();
            void link.scan();
          }}
        >
          <label htmlFor="crate-import-url">URL IN</label>
          <input
            id="crate-import-url"
            ref={field}
            // Text, not "url": a url field trims what was typed, and the link goes as typed.
            type="text"
            inputMode="url"
            aria-label="Link to import"
            placeholder="PASTE SOUNDCLOUD URL — permitted media only"
            value={link.url}
            onChange={(event) => {
              link.setUrl(event.target.value);
              link.setError('');
            }}
          />
          <label className="playlist-mode">
            <input
              type="checkbox"
              checked={link.playlist}
              onChange={(event) => link.setPlaylist(event.target.checked)}
            />
            PLAYLIST
          </label>
          <button type="submit" disabled={!crateName || link.url === '' || busy}>
            {busy ? 'SCANNING…' : 'PREVIEW'} → {crateName?.toUpperCase() ?? 'CRATE'}
          </button>
          <button type="button" className="import-close" onClick={close}>
            ×
          </button>
        </form>
      )}
      {error !== '' && <p className="import-error">{error}</p>}
    </section>
  );
}
