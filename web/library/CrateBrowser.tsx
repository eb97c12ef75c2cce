// The library browser: crates as tabs, the active crate's tracks as rows with their art,
// key and tempo, search and sort, and the road from a selected track to a deck. One of it
// serves as the library view and, compact, as the quick-load drawer over the decks.
import { writeItem } from '../storage/pageStorage';
import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { TRACK_STORE_EVENT } from '../analysis/trackStore';
import type { DeckId, TrackSource } from '../decks/deckTypes';
import { ImportJobPanel } from '../import/ImportJobPanel';
import { LinkImportPanel } from '../import/LinkImportPanel';
import { PendingTrackRows } from '../import/PendingTrackRows';
import { shownJob, useImportJobList, waitingCount } from '../import/useImportJobList';
import { useLinkImport } from '../import/useLinkImport';
import { useBatchAnalysis } from './batchAnalysis';
import { CrateTabs } from './CrateTabs';
import { keyHueStyle } from './keyHue';
import './editing.css';
import './library.css';
import { LibraryContextMenuView } from './LibraryContextMenuView';
import { LibraryDialogView } from './LibraryDialogView';
import { LoadBar } from './LoadBar';
import { NewCrateControl } from './NewCrateControl';
import { TrackList } from './TrackList';
import { harmonicReference, shownRows, type TrackSort } from './trackRows';
import { useBackgroundKeyScan } from './useBackgroundKeyScan';
import { useBrowserKeys } from './useBrowserKeys';
import { ACTIVE_CRATE_KEY, activeTrackKey, useCrateListing } from './useCrateListing';
import { PanelBoundary } from '../shell/PanelBoundary';
import { useDeckLoader } from './useDeckLoader';
import { useLibraryEditing } from './useLibraryEditing';
import { useTrackDrag } from './useTrackDrag';

export type NavigationArea = 'tracks' | 'crates';

export interface CrateBrowserProps {
  compact?: boolean;
  isActive: boolean;
  context: AudioContext | null;
  deckPlaying: Readonly<Record<DeckId, boolean>>;
  deckTracks: Readonly<Partial<Record<DeckId, string>>>;
  onLoad(deck: DeckId, file: File, source?: TrackSource): void;
  targetDeck?: DeckId;
  liveActive?: boolean;
  onSelectLive(live: boolean): void;
  navigationArea: NavigationArea;
  onNavigationAreaChange(area: NavigationArea): void;
  livePane?: ReactElement;
  emptyLibrary(withLearn: boolean): ReactElement;
  learnCrate?: string;
}

const SORTS: [TrackSort, string][] = [
  ['serial', '#'],
  ['bpm', 'BPM'],
  ['key', 'KEY'],
];

/** Only failures are shown; every other status just changes the state. */
const isShownStatus = (status: string) => status.includes('FAILED') || status.includes('OFFLINE');

export function CrateBrowser({
  compact = false,
  isActive,
  context,
  deckPlaying,
  deckTracks,
  onLoad,
  targetDeck = 'A',
  liveActive = false,
  onSelectLive,
  navigationArea,
  onNavigationAreaChange,
  livePane,
  emptyLibrary,
  learnCrate,
}: CrateBrowserProps) {
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<TrackSort>('serial');
  // Stored tempi and keys are read at every render; the event only asks for one.
  const [, setStoreChanges] = useState(0);
  const searchField = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);

  const otherDeck: DeckId = targetDeck === 'A' ? 'B' : 'A';
  const reference = harmonicReference(deckTracks[otherDeck]);
  const listing = useCrateListing((crate) =>
    shownRows(crate.tracks, search, sort, reference).map((row) => row.file),
  );
  const { crates, status, setStatus, activePosition, selectedPosition } = listing;
  const { setActivePosition, setSelectedPosition, refreshCrates } = listing;
  const activeCrate = crates[activePosition];
  const importJobs = useImportJobList(
    setStatus,
    useCallback(() => refreshCrates(), [refreshCrates]),
  );
  const link = useLinkImport(activeCrate?.name, setStatus, importJobs.reload);
  const pendingRows = importJobs.pendingRows.filter((row) => row.crate === activeCrate?.name);
  const job = shownJob(importJobs.jobs, importJobs.dismissed);
  const batch = useBatchAnalysis(activeCrate, context, setStatus);
  const rows = activeCrate ? shownRows(activeCrate.tracks, search, sort, reference) : [];
  const selectedIndex = Math.min(selectedPosition, rows.length - 1);
  const selected = rows[selectedIndex];
  const inCrateOrder = sort === 'serial' && search === '';
  const editing = useLibraryEditing(
    { crates, activeCrate, selectedTrack: selected?.file, inCrateOrder },
    listing,
  );
  const drag = useTrackDrag(activeCrate, inCrateOrder, listing, editing.saveOrder);

  useBackgroundKeyScan({
    enabled: isActive && !batch.running,
    round: editing.keyScanRound,
    crate: activeCrate,
    context,
    deckPlaying,
  });
  const loadTrack = useDeckLoader({ context, deckPlaying, onLoad, setStatus });
  const loadToDeck = (deck: DeckId) => {
    if (activeCrate && selected) void loadTrack(deck, activeCrate.name, selected.file);
  };

  const selectCrate = useCallback(
    (position: number) => {
      setActivePosition(position);
      setSelectedPosition(0);
      onSelectLive(false);
    },
    [setActivePosition, setSelectedPosition, onSelectLive],
  );

  useBrowserKeys(
    { isActive, liveActive, dialogOpen: editing.dialog !== null },
    {
      focusSearch: () => {
        onNavigationAreaChange('tracks');
        searchField.current?.focus();
      },
      leaveSearch: () => {
        setSearch('');
        searchField.current?.blur();
      },
      stepCrate: (step) => {
        selectCrate(Math.max(0, Math.min(crates.length - 1, activePosition + step)));
        setSearch('');
      },
      stepRow: (step) =>
        setSelectedPosition(Math.max(0, Math.min(rows.length - 1, selectedIndex + step))),
      load: loadToDeck,
      rename: () => editing.openDialog('rename', navigationArea === 'crates' ? 'crate' : 'track'),
      remove: (kind) => editing.openDialog('delete', kind),
      moveTrack: editing.moveSelectedTrack,
    },
  );

  // The focus stays nowhere in particular when the browser appears.
  useEffect(() => {
    (document.activeElement as HTMLElement | null)?.blur?.();
  }, []);

  // The crate-list overlay never opens in this console; the class is only ever cleared.
  useEffect(() => {
    document.body.classList.remove('crates-open');
    return () => document.body.classList.remove('crates-open');
  }, []);

  useEffect(() => {
    const reread = () => setStoreChanges((count) => count + 1);
    window.addEventListener(TRACK_STORE_EVENT, reread);
    return () => window.removeEventListener(TRACK_STORE_EVENT, reread);
  }, []);

  // The active crate and track are remembered across starts.
  const activeName = activeCrate?.name;
  const selectedFile = selected?.file;
  useEffect(() => {
    if (liveActive || activeName === undefined) return;
    writeItem(ACTIVE_CRATE_KEY, activeName);
    if (selectedFile !== undefined) writeItem(activeTrackKey(activeName), selectedFile);
  }, [activeName, selectedFile, liveActive]);

  useEffect(() => {
    list.current
      ?.querySelector<HTMLElement>(':scope > button.active')
      ?.scrollIntoView?.({ block: 'nearest' });
  }, [activePosition, search, sort, selectedPosition]);

  const classes = ['crate-browser', 'library-workspace'];
  if (compact) classes.push('compact-loader');
  if (liveActive) classes.push('live-selected');

  return (
    <section className={classes.join(' ')} aria-label="Song library">
      {editing.dialog && (
        <LibraryDialogView
          dialog={editing.dialog}
          crates={crates}
          onChange={editing.setDialog}
          onCancel={() => editing.setDialog(null)}
          onSubmit={(dialog) => void editing.submitDialog(dialog)}
        />
      )}
      {editing.menu && (
        <LibraryContextMenuView
          menu={editing.menu}
          onClose={() => editing.setMenu(null)}
          onDialog={(action, menu) => editing.openDialog(action, menu.kind, menu)}
          onAddFolder={(crate) => void editing.addFolder(crate)}
          onAddTracks={(crate) => void editing.addTracks(crate)}
        />
      )}
      <div className="crate-head">
        <div className="library-title">
          <small>YOUR COLLECTION</small>
          <b>SONG LIBRARY</b>
        </div>
        <NewCrateControl {...editing.newCrate} />
        {isShownStatus(status) && (
          <small className="crate-status error">
            <i />
            {status}
          </small>
        )}
      </div>
      <div className="crate-search">
        <kbd>/</kbd>
        <input
          ref={searchField}
          type="search"
          placeholder="SEARCH THIS CRATE"
          aria-label="Filter tracks"
          value={search}
          onChange={(event) => {
            setSearch(event.target.value);
            setSelectedPosition(0);
          }}
          onKeyDown={(event) => {
            if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
            // The arrows leave the field for the rows; the window's keys never see them.
            event.preventDefault();
            event.stopPropagation();
            event.currentTarget.blur();
            const step = event.key === 'ArrowUp' ? -1 : 1;
            setSelectedPosition(Math.max(0, Math.min(rows.length - 1, selectedIndex + step)));
          }}
        />
      </div>
      <div className="crate-sort">
        <button
          type="button"
          className="batch-analyze"
          title="Analyze BPM (Meter Line, Essentia when unsure) and musical key for tracks missing them"
          disabled={!activeCrate || !context || batch.running}
          onClick={batch.analyze}
        >
          {batch.progress === null ? 'ANALYZE BPM + KEY' : `ANALYZING ${batch.progress}`}
        </button>
        {reference?.key && (
          <span
            className="key-reference"
            title={`Rows that mix harmonically with Deck ${otherDeck} are marked`}
          >
            MIX WITH {otherDeck} ·{' '}
            <q className="track-key" style={keyHueStyle(reference.key)}>
              {reference.key}
            </q>
          </span>
        )}
        <span className="sort-label">SORT</span>
        {SORTS.map(([value, label]) => (
          <button
            key={value}
            type="button"
            className={sort === value ? 'active' : undefined}
            title={
              value !== 'key'
                ? undefined
                : reference?.key
                  ? `Best harmonic matches for Deck ${otherDeck} (${reference.key}) first`
                  : 'Sort by Camelot key'
            }
            onClick={() => {
              setSort(value);
              setSelectedPosition(0);
            }}
          >
            {label}
          </button>
        ))}
      </div>
      <CrateTabs
        crates={crates}
        activePosition={activePosition}
        onSelect={(position) => {
          onNavigationAreaChange('crates');
          selectCrate(position);
          writeItem(ACTIVE_CRATE_KEY, crates[position].name);
        }}
        onMenu={(position, event) => {
          selectCrate(position);
          const name = crates[position].name;
          editing.setMenu({
            kind: 'crate',
            name,
            crate: name,
            x: event.clientX,
            y: event.clientY,
          });
        }}
        dropTarget={drag.overCrate}
      />
      {livePane && (
        <div
          className={`live-crate-pane ${liveActive ? 'active' : 'inactive'}`}
          aria-hidden={!liveActive}
        >
          {livePane}
        </div>
      )}
      <TrackList
        ref={list}
        rows={rows}
        selectedIndex={selectedIndex}
        numbered={!inCrateOrder}
        otherDeck={otherDeck}
        targetDeck={targetDeck}
        empty={
          crates.length === 0
            ? status !== 'CONNECTING' && emptyLibrary(false)
            : rows.length === 0 &&
              pendingRows.length === 0 && <p className="crate-empty">NO MATCHING TRACKS</p>
        }
        pending={<PendingTrackRows rows={pendingRows} />}
        learn={
          learnCrate !== undefined &&
          search === '' &&
          crates.length > 0 &&
          crates.every((crate) => crate.name === learnCrate) &&
          emptyLibrary(true)
        }
        onSelect={(index) => {
          onNavigationAreaChange('tracks');
          setSelectedPosition(index);
        }}
        onOpen={() => loadToDeck(targetDeck)}
        onMenu={(index, event) => {
          if (!activeCrate) return;
          editing.setMenu({
            kind: 'track',
            name: rows[index].file,
            crate: activeCrate.name,
            x: event.clientX,
            y: event.clientY,
          });
        }}
        dragged={drag.dragged}
        dropTarget={drag.overTrack}
        onDragStart={drag.start}
      />
      <LoadBar
        track={selected?.file}
        deckPlaying={deckPlaying}
        targetDeck={targetDeck}
        onLoad={loadToDeck}
        onDelete={() => editing.openDialog('delete', 'track')}
      />
      <PanelBoundary name="IMPORT">
        {job && (
          <ImportJobPanel
            job={job}
            waiting={waitingCount(importJobs.jobs)}
            onDismiss={importJobs.dismissEnded}
          />
        )}
        <LinkImportPanel link={link} crateName={activeCrate?.name} />
      </PanelBoundary>
    </section>
  );
}
