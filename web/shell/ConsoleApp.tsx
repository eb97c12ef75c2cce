// The console window's root: it owns the state the decks, mixer, effects, library and
// overlays share, and hands each child its slice with the handlers that change it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { onboardingState, setOnboardingGuide } from '../bridge/NativeBridge';
import type { GuideState, OnboardingView } from '../bridge/types';
import { useNativeKeyBridge } from '../bridge/useNativeKeyBridge';
import { useShortcutGate } from '../bridge/useShortcutGate';
import { useLoadProbe } from '../decks/automationProbe';
import type {
  DeckId,
  DeckSnapshot,
  JogRequest,
  LoadRequest,
  TrackSource,
  UnlinkRequest,
} from '../decks/deckTypes';
import { EMPTY_SNAPSHOT, EMPTY_TRACK } from '../decks/deckTypes';
import {
  deckFxTag,
  loadFxSlots,
  saveFxSlots,
  stepFxTarget,
  type FxSlots,
  type FxTarget,
} from '../decks/fxSlots';
import { usePhaseLock } from '../decks/phaseLock';
import { createDeckEngine, endDeckEngine } from '../decks/deckLifetime';
import { useDebouncedValue } from '../decks/useDebouncedValue';
import { fxTempo, useFxApplication, useMixerGraph, type MixerGraph } from '../decks/useMixerGraph';
import { OnlineSearch } from '../import/OnlineSearch';
import type { NavigationArea } from '../library/CrateBrowser';
import { coachHint } from '../onboarding/coachHint';
import { useFolderDrop, type FolderDrop } from '../onboarding/folderImport';
import { GetStartedGuide } from '../onboarding/GetStartedGuide';
import { seedTrackHints } from '../onboarding/seedTrackHints';
import { StarterKitPanel } from '../onboarding/StarterCrates';
import { useStarterCrates } from '../onboarding/useStarterCrates';
import { closeProjector, openProjector } from '../visuals/projectorWindow';
import { useVisualFeed } from '../visuals/useVisualFeed';
import { readStoredScene, type SceneKind } from '../visuals/visualScenes';
import { ConsoleFooter } from './ConsoleFooter';
import { ConsoleHeader } from './ConsoleHeader';
import { useControlFocus } from './controlFocus';
import {
  defaultLoadDeck,
  holdPad,
  latchPad,
  releasePad,
  scaleTempoFactors,
  type TempoFactors,
} from './consoleRules';
import type { ConsoleView, GlobalKeyActions } from './globalKeys';
import { KeyboardGuide } from './KeyboardGuide';
import { LibraryView } from './LibraryView';
import { openLearnPage } from './learnPage';
import { PanelBoundary } from './PanelBoundary';
import { PerformanceView } from './PerformanceView';
import { applyTheme, readCrossfaderOn, readTheme, storeCrossfaderOn } from './storedSettings';
import type { ThemeId } from './themes';
import { useAltKeyCaps } from './useAltKeyCaps';
import { useGlobalKeys } from './useGlobalKeys';

const NO_PADS: ReadonlySet<number> = new Set();
const COACH_SETTLE_MS = 600;

const nextFrame = (event: string) =>
  requestAnimationFrame(() => window.dispatchEvent(new Event(event)));

export function ConsoleApp() {
  const [view, setView] = useState<ConsoleView>('performance');
  const [theme, setTheme] = useState<ThemeId>(readTheme);
  const [scene, setScene] = useState<SceneKind>(readStoredScene);
  const [projectorOpen, setProjectorOpen] = useState(false);
  const projectorOpening = useRef(false);
  const [quickLoadOpen, setQuickLoadOpen] = useState(false);
  const [liveActive, setLiveActive] = useState(false);
  const [navigationArea, setNavigationArea] = useState<NavigationArea>('tracks');
  const [audioContext, setAudioContext] = useState<AudioContext | null>(null);
  const [mixerGraph, setMixerGraph] = useState<MixerGraph | null>(null);
  const [audioStatus, setAudioStatus] = useState('STARTING');
  const [mix, setMix] = useState(50);
  const [crossfaderOn, setCrossfaderOn] = useState(readCrossfaderOn);
  const [volumes, setVolumes] = useState<Record<DeckId, number>>({ A: 100, B: 100 });
  const [tempoFactors, setTempoFactors] = useState<TempoFactors>({ A: 1, B: 1 });
  const [fxTarget, setFxTarget] = useState<FxTarget>(null);
  const [addMusicOpen, setAddMusicOpen] = useState(false);
  const [quickLoadTarget, setQuickLoadTarget] = useState<DeckId>('A');
  const [kitShown, setKitShown] = useState(false);
  const [onboardingView, setOnboardingView] = useState<OnboardingView | null>(null);
  const [guideKey, setGuideKey] = useState(0);
  const [folderDrop, setFolderDrop] = useState<FolderDrop | null>(null);
  const [fxSlots, setFxSlots] = useState<FxSlots>(loadFxSlots);
  const [heldPads, setHeldPads] = useState<ReadonlySet<number>>(NO_PADS);
  const [latchedPads, setLatchedPads] = useState<ReadonlySet<number>>(NO_PADS);
  const [snapshotA, setSnapshotA] = useState<DeckSnapshot>(EMPTY_SNAPSHOT);
  const [snapshotB, setSnapshotB] = useState<DeckSnapshot>(EMPTY_SNAPSHOT);
  const [zoom, setZoom] = useState(16);
  const [nudgingDeck, setNudgingDeck] = useState<DeckId | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [jogRequest, setJogRequest] = useState<JogRequest | null>(null);
  const [unlinkRequest, setUnlinkRequest] = useState<UnlinkRequest>({ nonce: 0 });
  const [loadRequests, setLoadRequests] = useState<Record<DeckId, LoadRequest | null>>({
    A: null,
    B: null,
  });

  // Read by handlers made once; kept current after every render.
  const requestedDeck = useRef<DeckId | null>(null);
  const current = useRef({ view, fxSlots, crossfaderOn, snapshotA, snapshotB });
  useEffect(() => {
    current.current = { view, fxSlots, crossfaderOn, snapshotA, snapshotB };
  });

  // The decks live as long as the console, never as long as a panel that may fail to draw.
  const [engines] = useState(() => ({ A: createDeckEngine(), B: createDeckEngine() }));
  useEffect(
    () => () => {
      endDeckEngine(engines.A);
      endDeckEngine(engines.B);
    },
    [engines],
  );

  useEffect(() => applyTheme(theme), [theme]);
  useNativeKeyBridge();
  useShortcutGate();
  useControlFocus();
  useEffect(() => storeCrossfaderOn(crossfaderOn), [crossfaderOn]);
  // (the add-music menu's closing listeners live with the menu)
  const starter = useStarterCrates(addMusicOpen || kitShown, (crate) =>
    seedTrackHints(crate.tracks),
  );
  useEffect(() => {
    onboardingState()
      .then((onboarding) => {
        setOnboardingView(onboarding);
        if (onboarding.learnTracks.length > 0) seedTrackHints(onboarding.learnTracks);
      })
      .catch((error: unknown) => console.warn('Could not read the onboarding state', error));
  }, []);
  useFolderDrop(setFolderDrop);
  const keysPinned = useAltKeyCaps();
  useMixerGraph(
    { setContext: setAudioContext, setGraph: setMixerGraph, setStatus: setAudioStatus },
    { mix, crossfaderOn },
  );
  const playingPads = useMemo(
    () => new Set([...heldPads, ...latchedPads]),
    [heldPads, latchedPads],
  );
  useFxApplication({
    context: audioContext,
    graph: mixerGraph,
    kinds: [...playingPads].map((pad) => fxSlots[pad - 1]),
    target: fxTarget,
    tempoA: fxTempo(snapshotA),
    tempoB: fxTempo(snapshotB),
  });

  // Effects off empties both pad sets, whoever turned them off.
  useEffect(() => {
    if (fxTarget !== null) return;
    setHeldPads(NO_PADS);
    setLatchedPads(NO_PADS);
  }, [fxTarget]);

  const setDeckBpm = useCallback(
    (deck: DeckId, bpm: number) =>
      setTempoFactors((factors) =>
        scaleTempoFactors(factors, deck, bpm, { A: snapshotA, B: snapshotB }),
      ),
    [snapshotA, snapshotB],
  );

  const setDeckBpmRef = useRef(setDeckBpm);
  useEffect(() => {
    setDeckBpmRef.current = setDeckBpm;
  }, [setDeckBpm]);

  const openImportPane = useCallback((pane: 'search' | 'link') => {
    setLiveActive(pane === 'search');
    setNavigationArea('tracks');
    if (current.current.view === 'performance') setQuickLoadOpen(true);
    nextFrame(
      pane === 'search' ? 'corvalane-online-search-focus' : 'corvalane-soundcloud-import-focus',
    );
  }, []);

  const openCrates = useCallback(() => {
    setNavigationArea('crates');
    setQuickLoadOpen(true);
  }, []);

  const keyActions = useMemo<GlobalKeyActions>(
    () => ({
      setLiveActive,
      setNavigationArea,
      setQuickLoadOpen,
      setMix,
      toggleHelp: () => setHelpOpen((open) => !open),
      closeHelp: () => setHelpOpen(false),
      setFxTarget,
      holdPad: (pad) => setHeldPads((held) => holdPad(held, pad, current.current.fxSlots)),
      latchPad: (pad) =>
        setLatchedPads((latched) => latchPad(latched, pad, current.current.fxSlots)),
      releasePad: (pad) => setHeldPads((held) => releasePad(held, pad)),
      releaseHeldPads: () => setHeldPads(NO_PADS),
      setDeckBpm: (deck, bpm) => setDeckBpmRef.current(deck, bpm),
      setNudgingDeck,
      jog: (deck, direction) => setJogRequest({ deck, direction, nonce: performance.now() }),
      everythingOff: () => {
        setNudgingDeck(null);
        setHeldPads(NO_PADS);
        setLatchedPads(NO_PADS);
        setFxTarget(null);
      },
      openImportPane,
    }),
    [openImportPane],
  );

  useGlobalKeys(
    {
      view,
      quickLoadOpen,
      liveActive,
      helpOpen,
      fxTarget,
      crossfaderOn,
      nudgingDeck,
      snapshotA,
      snapshotB,
    },
    keyActions,
  );

  // Each opening of the drawer fixes its target once.
  const fallbackDeck = defaultLoadDeck(snapshotA, snapshotB);
  useEffect(() => {
    if (!quickLoadOpen) return;
    setQuickLoadTarget(
      requestedDeck.current ??
        defaultLoadDeck(current.current.snapshotA, current.current.snapshotB),
    );
    requestedDeck.current = null;
  }, [quickLoadOpen]);

  const phaseLocked = usePhaseLock(snapshotA, snapshotB);
  const coach = useDebouncedValue(
    coachHint(snapshotA, snapshotB, phaseLocked, crossfaderOn, mix),
    COACH_SETTLE_MS,
  );

  const loadIntoDeck = useCallback((deck: DeckId, file: File, source?: TrackSource) => {
    const request: LoadRequest = source
      ? { file, nonce: Date.now(), source }
      : { file, nonce: Date.now() };
    setLoadRequests((requests) => ({ ...requests, [deck]: request }));
    setUnlinkRequest({ nonce: performance.now() });
    setQuickLoadOpen(false);
  }, []);
  useLoadProbe(loadIntoDeck);

  const openQuickLoad = useCallback((deck: DeckId) => {
    requestedDeck.current = deck;
    setView('performance');
    setNavigationArea('crates');
    setQuickLoadOpen(true);
  }, []);

  const silenceDeck = useCallback((deck: DeckId) => setVolumes((v) => ({ ...v, [deck]: 0 })), []);

  const finishGuide = useCallback((guide: GuideState) => {
    setOnboardingView((onboarding) => (onboarding ? { ...onboarding, guide } : onboarding));
    setOnboardingGuide(guide).catch(() => undefined);
  }, []);

  const restartGuide = useCallback(() => {
    setOnboardingView((onboarding) => ({
      ...(onboarding ?? { learnCrate: null, learnTracks: [] }),
      guide: 'pending',
    }));
    setGuideKey((key) => key + 1);
    setOnboardingGuide('pending').catch(() => undefined);
  }, []);

  const onFxSlots = useCallback((slots: FxSlots) => {
    setFxSlots(slots);
    saveFxSlots(slots);
  }, []);

  const padDown = useCallback(
    (pad: number) => setHeldPads((held) => holdPad(held, pad, current.current.fxSlots)),
    [],
  );
  const padUp = useCallback((pad: number) => setHeldPads((held) => releasePad(held, pad)), []);

  const onlineSearchActive = (view === 'library' || quickLoadOpen) && liveActive;
  const livePane = useMemo(
    () => (
      <PanelBoundary name="ONLINE SEARCH">
        <OnlineSearch active={onlineSearchActive} onClose={() => setLiveActive(false)} />
      </PanelBoundary>
    ),
    // Re-made only when the pane's activity or the view changes.
    [onlineSearchActive, view],
  );
  const addKit = useRef(starter.addKit);
  addKit.current = starter.addKit;
  const emptyLibrary = useCallback(
    (withLearn: boolean) => (
      <PanelBoundary name="STARTER KIT">
        <StarterKitPanel
          manifest={starter.manifest}
          busy={starter.kitBusy}
          error={starter.kitError}
          onDownload={() => addKit.current()}
          onShow={() => setKitShown(true)}
          withLearn={withLearn}
        />
      </PanelBoundary>
    ),
    [starter.manifest, starter.kitBusy, starter.kitError],
  );

  const deckPlaying = useMemo(
    () => ({ A: snapshotA.playing, B: snapshotB.playing }),
    [snapshotA.playing, snapshotB.playing],
  );
  const trackA = loadRequests.A?.file.name;
  const trackB = loadRequests.B?.file.name;
  const deckTracks = useMemo(() => ({ A: trackA, B: trackB }), [trackA, trackB]);
  useVisualFeed({
    scene,
    setScene,
    projectorOpen,
    graph: mixerGraph,
    context: audioContext,
    mix,
    deckA: { file: trackA ?? '', snapshot: snapshotA },
    deckB: { file: trackB ?? '', snapshot: snapshotB },
  });

  const guideShown = onboardingView?.guide === 'pending' && view !== 'library';
  const learnFiles = onboardingView?.learnCrate
    ? onboardingView.learnTracks.map((t) => t.file)
    : [];
  const deckGuideState = (deck: DeckId, snapshot: DeckSnapshot) => ({
    loaded: snapshot.analysis !== null && snapshot.track !== EMPTY_TRACK,
    playing: snapshot.playing,
    low: snapshot.eq.low,
    volume: volumes[deck],
  });

  const toggleProjector = () => {
    if (projectorOpen) {
      closeProjector().catch((error: unknown) =>
        console.warn('Could not close the projector', error),
      );
      return;
    }
    // A second press while the window is being made would make a second window.
    if (projectorOpening.current) return;
    projectorOpening.current = true;
    let closed = false;
    openProjector(() => {
      closed = true;
      setProjectorOpen(false);
    })
      // A window gone before the answer stays off.
      .then(() => setProjectorOpen(!closed))
      .catch((error: unknown) => console.warn('Could not open the projector', error))
      .finally(() => {
        projectorOpening.current = false;
      });
  };

  return (
    <main>
      {folderDrop && (
        <div className="folder-drop" aria-hidden="true">
          <div>
            <p>
              {folderDrop.crate ? `Add to ${folderDrop.crate}` : 'Drop a folder to make it a crate'}
            </p>
            <small>
              {folderDrop.crate
                ? 'Folders and tracks are copied in; your originals stay put.'
                : 'Or drop on a crate to add to it. Your originals stay put.'}
            </small>
          </div>
        </div>
      )}
      <PanelBoundary name="HEADER">
        <ConsoleHeader
          view={view}
          onLibrary={() => {
            setView('library');
            setQuickLoadOpen(false);
          }}
          onMix={() => setView('performance')}
          busy={snapshotA.playing || snapshotB.playing}
          projectorOpen={projectorOpen}
          onToggleProjector={toggleProjector}
          scene={scene}
          onScene={setScene}
          addMusicOpen={addMusicOpen}
          setAddMusicOpen={setAddMusicOpen}
          starter={starter}
          onCrates={openCrates}
          onImportPane={openImportPane}
          onHelp={() => setHelpOpen(true)}
          settings={{
            theme,
            onTheme: setTheme,
            crossfader: crossfaderOn,
            onCrossfader: setCrossfaderOn,
            fxSlots,
            onFxSlots,
          }}
        />
      </PanelBoundary>
      {helpOpen && (
        <PanelBoundary name="KEYBOARD GUIDE">
          <KeyboardGuide
            onClose={() => setHelpOpen(false)}
            onLearn={openLearnPage}
            onGetStarted={() => {
              setHelpOpen(false);
              restartGuide();
            }}
          />
        </PanelBoundary>
      )}
      {guideShown && (
        <PanelBoundary name="GUIDE">
          <GetStartedGuide
            key={guideKey}
            decks={{ A: deckGuideState('A', snapshotA), B: deckGuideState('B', snapshotB) }}
            phaseLocked={phaseLocked}
            crossfaderOn={crossfaderOn}
            mix={mix}
            learnFiles={learnFiles}
            raised={quickLoadOpen}
            onSilence={silenceDeck}
            onFinish={finishGuide}
          />
        </PanelBoundary>
      )}
      <LibraryView
        view={view}
        quickLoadOpen={quickLoadOpen}
        onCloseDrawer={() => setQuickLoadOpen(false)}
        browser={{
          compact: view !== 'library',
          isActive: view === 'library' || quickLoadOpen,
          context: audioContext,
          deckPlaying,
          deckTracks,
          onLoad: loadIntoDeck,
          targetDeck: quickLoadOpen ? quickLoadTarget : fallbackDeck,
          liveActive,
          onSelectLive: setLiveActive,
          navigationArea,
          onNavigationAreaChange: setNavigationArea,
          livePane,
          emptyLibrary,
          learnCrate: onboardingView?.learnCrate ?? undefined,
        }}
      />
      <PerformanceView
        active={view === 'performance'}
        engines={engines}
        phaseLocked={phaseLocked}
        zoom={zoom}
        onZoom={setZoom}
        snapshots={{ A: snapshotA, B: snapshotB }}
        onScope={{ A: setSnapshotA, B: setSnapshotB }}
        context={audioContext}
        graph={mixerGraph}
        loadRequests={loadRequests}
        jogRequest={jogRequest}
        onJog={(deck, direction) => setJogRequest({ deck, direction, nonce: performance.now() })}
        unlinkRequest={unlinkRequest}
        tempoFactors={tempoFactors}
        onSetBpm={setDeckBpm}
        nudgingDeck={nudgingDeck}
        onToggleNudge={(deck) => setNudgingDeck((was) => (was === deck ? null : deck))}
        volumes={volumes}
        onVolume={(deck, volume) =>
          setVolumes((v) => ({ ...v, [deck]: Math.max(0, Math.min(100, volume)) }))
        }
        onRequestLoad={openQuickLoad}
        fxTags={{
          A: deckFxTag('A', fxTarget, playingPads, fxSlots),
          B: deckFxTag('B', fxTarget, playingPads, fxSlots),
        }}
        mixer={{
          mix,
          onMix: setMix,
          crossfaderOn,
          jogActive: nudgingDeck !== null,
          fxTarget,
          onStepFx: (step) => setFxTarget((target) => stepFxTarget(target, step)),
          fxSlots,
          heldPads,
          latchedPads,
          onPadDown: padDown,
          onPadUp: padUp,
        }}
      />
      <ConsoleFooter
        audioStatus={audioStatus}
        coach={guideShown ? '' : coach}
        keysPinned={keysPinned}
      />
    </main>
  );
}
