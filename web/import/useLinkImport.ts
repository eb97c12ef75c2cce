// The link import panel's state: the pasted link, the preview of what it holds, the ticked
// tracks, and the two requests (preview, queue) with their status words and error line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { previewImport, startImport } from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import type { ImportPreview } from '../bridge/types';
import { LINK_IMPORT_FOCUS_EVENT } from './importEvents';

export interface LinkImport {
  url: string;
  setUrl(url: string): void;
  playlist: boolean;
  setPlaylist(playlist: boolean): void;
  open: boolean;
  setOpen(open: boolean): void;
  preview: ImportPreview | null;
  dropPreview(): void;
  selected: ReadonlySet<string>;
  toggle(id: string): void;
  busy: boolean;
  error: string;
  setError(error: string): void;
  /** Bumped when the link field should take the focus. */
  focusRequest: number;
  scan(): Promise<void>;
  queue(): Promise<void>;
}

export function useLinkImport(
  crateName: string | undefined,
  setStatus: (status: string) => void,
  reloadJobs: () => Promise<void>,
): LinkImport {
  const [url, setUrl] = useState('');
  const [playlist, setPlaylist] = useState(false);
  const [open, setOpen] = useState(false);
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [focusRequest, setFocusRequest] = useState(0);
  const working = useRef(false);

  useEffect(() => {
    const focus = () => {
      setOpen(true);
      setPreview(null);
      setError('');
      requestAnimationFrame(() => setFocusRequest((count) => count + 1));
    };
    window.addEventListener(LINK_IMPORT_FOCUS_EVENT, focus);
    return () => window.removeEventListener(LINK_IMPORT_FOCUS_EVENT, focus);
  }, []);

  const begin = (status: string) => {
    working.current = true;
    setBusy(true);
    setError('');
    setStatus(status);
  };
  const end = () => {
    working.current = false;
    setBusy(false);
  };

  const scan = async () => {
    if (!crateName || url === '' || working.current) return;
    begin('SCANNING URL');
    try {
      // Sent as typed: a stray blank is the native side's to refuse.
      const found = await previewImport(url, crateName, playlist);
      setPreview(found);
      setSelected(
        new Set(found.items.filter((item) => !item.already_imported).map((item) => item.id)),
      );
      setStatus(`FOUND ${found.item_count}`);
    } catch (failure) {
      setError(errorText(failure));
      setStatus('SCAN FAILED');
    } finally {
      end();
    }
  };

  const queue = async () => {
    if (!crateName || !preview || working.current) return;
    const items = preview.items.filter((item) => selected.has(item.id) && !item.already_imported);
    if (items.length === 0) {
      setError('Select at least one track that has not already been imported.');
      return;
    }
    begin('QUEUING');
    try {
      await startImport(preview.source_url, preview.title, crateName, items);
      setUrl('');
      setPreview(null);
      setSelected(new Set());
      setOpen(false);
      setStatus('IMPORT QUEUED');
      await reloadJobs();
    } catch (failure) {
      setError(errorText(failure));
      setStatus('IMPORT FAILED');
    } finally {
      end();
    }
  };

  const toggle = useCallback((id: string) => {
    setSelected((ids) => {
      const next = new Set(ids);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);

  return {
    url,
    setUrl,
    playlist,
    setPlaylist,
    open,
    setOpen,
    preview,
    dropPreview: () => setPreview(null),
    selected,
    toggle,
    busy,
    error,
    setError,
    focusRequest,
    scan,
    queue,
  };
}
