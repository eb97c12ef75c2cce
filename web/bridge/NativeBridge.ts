// The page's only road to the native commands and events: one thin wrapper per command,
// sending exactly the argument keys the native side reads.

import {
  checkedJobs,
  checkedManifest,
  checkedPreview,
  checkedResults,
  checkedTexts,
  isImportJob,
} from './checkedData';
import { invoke, invokeBytes, listen, type Unlisten } from './shell';
import type {
  AnalysisResult,
  CrateInfo,
  GuideState,
  ImportJob,
  NativeTransportKey,
  OnboardingView,
  PreviewItem,
  StarterCrate,
  StarterManifest,
  StarterProgress,
} from './types';

export { decodeTrack } from './decodeTrack';
export { listenDragDrop } from './dragDrop';

function listenPayload<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return listen<T>(event, (message) => handler(message.payload));
}

export const listCrates = () => invoke('list_crates') as Promise<CrateInfo[]>;

export const libraryStamp = () => invoke('library_stamp') as Promise<number>;

export const listenTransportKey = (handler: (key: NativeTransportKey) => void) =>
  listenPayload('corvalane-transport-key', handler);

export const setNativeShortcutsEnabled = (enabled: boolean) =>
  invoke('set_native_shortcuts_enabled', { enabled }) as Promise<null>;

export const createCrate = (name: string) => invoke('create_crate', { name }) as Promise<string>;

export const renameCrate = (crateName: string, newName: string) =>
  invoke('rename_crate', { crateName, newName }) as Promise<string>;

export const deleteCrate = (crateName: string) =>
  invoke('delete_crate', { crateName }) as Promise<null>;

export const deleteTrack = (crateName: string, track: string) =>
  invoke('delete_track', { crateName, track }) as Promise<null>;

export const renameTrack = (crateName: string, track: string, newName: string) =>
  invoke('rename_track', { crateName, track, newName }) as Promise<string>;

export const copyTrackToCrate = (sourceCrate: string, targetCrate: string, track: string) =>
  invoke('copy_track_to_crate', { sourceCrate, targetCrate, track }) as Promise<string>;

export const moveTrackToCrate = (sourceCrate: string, targetCrate: string, track: string) =>
  invoke('move_track_to_crate', { sourceCrate, targetCrate, track }) as Promise<string>;

export const reorderTracks = (crateName: string, tracks: string[]) =>
  invoke('reorder_tracks', { crateName, tracks }) as Promise<null>;

/** The track file's bytes, viewed in place (no copy). */
export const readTrack = async (crateName: string, track: string) =>
  new Uint8Array(await invokeBytes('read_track', { crateName, track }));

export const importJobs = async () => checkedJobs(await invoke('import_jobs'));

export const analyzeBeats = (crateName: string, track: string, priority = false) =>
  invoke('analyze_beats', { crateName, track, priority }) as Promise<AnalysisResult>;

export const searchOnline = async (query: string) =>
  checkedResults(await invoke('search_online', { query }));

export const previewImport = async (url: string, crateName: string, playlist: boolean) =>
  checkedPreview(await invoke('preview_import', { url, crateName, playlist }));

export const startImport = (
  sourceUrl: string,
  title: string,
  crateName: string,
  items: PreviewItem[],
) => invoke('start_import', { sourceUrl, title, crateName, items }) as Promise<number>;

export const pauseImport = (id: number) => invoke('pause_import', { id }) as Promise<null>;

export const cancelImport = (id: number) => invoke('cancel_import', { id }) as Promise<null>;

export const resumeImport = (id: number) => invoke('resume_import', { id }) as Promise<null>;

export const listenImport = (handler: (job: ImportJob) => void) =>
  listenPayload<unknown>('corvalane-import', (job) => {
    if (isImportJob(job)) handler(job);
  });

export const starterCratesManifest = async (): Promise<StarterManifest> =>
  checkedManifest(await invoke('starter_crates_manifest'));

export const downloadStarterCrate = (crate: StarterCrate) =>
  invoke('download_starter_crate', {
    id: crate.id,
    name: crate.name,
    zip: crate.zip,
    order: crate.tracks.map((entry) => entry.file),
  }) as Promise<string>;

export const cancelStarterCrate = (id: string) =>
  invoke('cancel_starter_crate', { id }) as Promise<null>;

export const pickMusicFolder = () => invoke('pick_music_folder') as Promise<string | null>;

export const importFolder = (path: string) => invoke('import_folder', { path }) as Promise<string>;

export const cancelFolderImport = (id: string) =>
  invoke('cancel_folder_import', { id }) as Promise<null>;

/** What the start-up pass did with folder imports a kill cut short, one line each. */
export const interruptedImports = async () => checkedTexts(await invoke('interrupted_imports'));

export const pickMusicFiles = () => invoke('pick_music_files') as Promise<string[] | null>;

export const addToCrate = (crateName: string, paths: string[]) =>
  invoke('add_to_crate', { crateName, paths }) as Promise<number>;

export const onboardingState = () => invoke('onboarding_state') as Promise<OnboardingView>;

export const setOnboardingGuide = (guide: GuideState) =>
  invoke('set_onboarding_guide', { guide }) as Promise<null>;

export const listenStarterCrate = (handler: (progress: StarterProgress) => void) =>
  listenPayload('corvalane-starter-crate', handler);
