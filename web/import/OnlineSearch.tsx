// The online search pane: type, Enter, pick a result with the arrows and add it to the active
// crate with Enter. Titles from the network are shown as text, never as markup.
import { readItem } from '../storage/pageStorage';
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { searchOnline, startImport } from '../bridge/NativeBridge';
import { errorText } from '../bridge/errorText';
import type { PreviewItem } from '../bridge/types';
import { formatClock } from '../decks/formatters';
import { ACTIVE_CRATE_KEY } from '../library/useCrateListing';
import { isEditableTarget } from '../shell/editable';
import {
  ONLINE_SEARCH_FOCUS_EVENT,
  TRACK_QUEUED_EVENT,
  type TrackQueuedDetail,
} from './importEvents';
import './import.css';

export { ONLINE_SEARCH_FOCUS_EVENT } from './importEvents';

export interface OnlineSearchProps {
  active: boolean;
  onClose(): void;
}

const NO_CRATE = 'NO CRATE SELECTED';
/** The library browser's active crate; none when storage cannot be read. */
function activeCrate(): string | null {
  try {
    return readItem(ACTIVE_CRATE_KEY);
  } catch {
    return null;
  }
}
const duration = (seconds: number | null) => (seconds ? formatClock(seconds) : '—:—');
const index = (position: number) => String(position + 1).padStart(2, '0');

export function OnlineSearch({ active, onClose }: OnlineSearchProps) {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<PreviewItem[]>([]);
  const [selected, setSelected] = useState(0);
  const [status, setStatus] = useState('TYPE QUERY · ENTER');
  const searchNumber = useRef(0);
  const field = useRef<HTMLInputElement>(null);
  // The window's key handler reads the latest state without being set up again.
  const latest = useRef({ results, selected, onClose });
  latest.current = { results, selected, onClose };

  const search = async () => {
    const trimmed = query.trim();
    if ([...trimmed].length < 2) {
      setStatus('TYPE AT LEAST 2 CHARACTERS');
      return;
    }
    const number = ++searchNumber.current;
    setStatus('SEARCHING');
    try {
      const found = await searchOnline(trimmed);
      if (number !== searchNumber.current) return;
      setResults(found);
      setSelected(0);
      setStatus(found.length > 0 ? `${found.length} RESULTS` : 'NO RESULTS');
      field.current?.blur();
    } catch (error) {
      if (number === searchNumber.current) setStatus(errorText(error));
    }
  };

  const addSelected = async () => {
    const { results: shown, selected: position, onClose: close } = latest.current;
    const result = shown[position];
    const crate = activeCrate();
    if (!result || !crate) {
      setStatus(crate ? 'SELECT A RESULT' : 'SELECT A CRATE FIRST');
      return;
    }
    setStatus('ADDING TO CRATE');
    try {
      const id = await startImport(result.url, result.title, crate, [result]);
      const detail: TrackQueuedDetail = { id, crate, title: result.title };
      window.dispatchEvent(new CustomEvent(TRACK_QUEUED_EVENT, { detail }));
      setStatus(`QUEUED IN ${crate.toUpperCase()}`);
      close();
    } catch (error) {
      setStatus(errorText(error));
    }
  };
  const add = useRef(addSelected);
  add.current = addSelected;

  useEffect(() => {
    const focus = () =>
      requestAnimationFrame(() => {
        field.current?.focus();
        field.current?.select();
      });
    window.addEventListener(ONLINE_SEARCH_FOCUS_EVENT, focus);
    return () => window.removeEventListener(ONLINE_SEARCH_FOCUS_EVENT, focus);
  }, []);

  useEffect(() => {
    if (!active) return;
    const frame = requestAnimationFrame(() => field.current?.focus());
    const onKey = (event: KeyboardEvent) => {
      const count = latest.current.results.length;
      if (event.key === 'Escape') {
        event.preventDefault();
        field.current?.blur();
        latest.current.onClose();
      } else if (event.key === 'ArrowDown') {
        event.preventDefault();
        field.current?.blur();
        setSelected((position) => (count === 0 ? 0 : Math.min(count - 1, position + 1)));
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        setSelected((position) => Math.max(0, position - 1));
      } else if (event.key === 'Enter' && !isEditableTarget(event.target)) {
        event.preventDefault();
        if (!event.repeat) void add.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('keydown', onKey);
    };
  }, [active]);

  const onFieldKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    const step = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
    if (event.key !== 'Escape' && (step === 0 || results.length === 0)) return;
    event.preventDefault();
    event.stopPropagation();
    event.currentTarget.blur();
    if (event.key === 'Escape') {
      onClose();
    } else {
      setSelected((position) => Math.max(0, Math.min(results.length - 1, position + step)));
    }
  };

  const crate = activeCrate()?.toUpperCase() ?? NO_CRATE;
  return (
    <section className="online-search" aria-label="Online song search">
      <form
        className="online-searchbar"
        onSubmit={(event) => {
          event.preventDefault();
          void search();
        }}
      >
        <label htmlFor="online-search-field">YOUTUBE → {crate}</label>
        <input
          id="online-search-field"
          ref={field}
          type="search"
          aria-label="Search YouTube"
          placeholder={`SEARCH YOUTUBE · SAVES TO ${crate}`}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onFieldKey}
        />
        <small>{status}</small>
      </form>
      <div className="online-results">
        {results.length === 0 && <p>{status}</p>}
        {results.map((result, position) => (
          <button
            key={result.id}
            type="button"
            className={position === selected ? 'active' : undefined}
            onClick={() => {
              setSelected(position);
              field.current?.blur();
            }}
          >
            <span>{index(position)}</span>
            <b>{result.title}</b>
            <small>{duration(result.duration)}</small>
            <em>YOUTUBE</em>
          </button>
        ))}
      </div>
      <footer>
        ↑ ↓ SELECT · <kbd>ESC</kbd> BACK
        <b>
          <kbd>ENTER</kbd> ADD TO {crate}
        </b>
      </footer>
    </section>
  );
}
