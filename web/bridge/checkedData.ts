// Data from the network and from files (the starter manifest, import jobs, search results)
// is checked here, before any panel draws it: a record that lacks what the page reads is
// left out, and an answer that is unusable as a whole is a failed request.
import type {
  ImportItem,
  ImportJob,
  ImportPreview,
  PreviewItem,
  StarterCrate,
  StarterManifest,
  StarterTrack,
} from './types';

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isText = (value: unknown): value is string => typeof value === 'string';
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0;
const isNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);
const optional = (value: unknown, check: (x: unknown) => boolean) =>
  value === undefined || value === null || check(value);

export const DAMAGED_ANSWER = 'The answer was damaged';

function listOf<T>(value: unknown, check: (item: unknown) => item is T): T[] {
  if (!Array.isArray(value)) throw DAMAGED_ANSWER;
  return (value as unknown[]).filter(check);
}

const isStarterTrack = (value: unknown): value is StarterTrack =>
  isRecord(value) && isText(value.file) && isNumber(value.bpm) && isText(value.key);

function isStarterCrate(value: unknown): value is StarterCrate {
  if (!isRecord(value) || !isText(value.id) || !isText(value.name)) return false;
  const { zip, tracks, bpmRange } = value;
  if (!isRecord(zip) || !isText(zip.url) || !isCount(zip.size) || !isText(zip.sha256)) return false;
  if (!Array.isArray(tracks) || !tracks.every(isStarterTrack)) return false;
  const range = (x: unknown) => Array.isArray(x) && x.length === 2 && x.every(isNumber);
  return optional(value.description, isText) && optional(bpmRange, range);
}

/** The manifest's usable crates; refused when it has no crate list at all. */
export function checkedManifest(value: unknown): StarterManifest {
  if (!isRecord(value)) throw DAMAGED_ANSWER;
  return { crates: listOf(value.crates, isStarterCrate) };
}

export const isPreviewItem = (value: unknown): value is PreviewItem =>
  isRecord(value) &&
  isText(value.id) &&
  isText(value.title) &&
  isText(value.url) &&
  optional(value.duration, isNumber) &&
  typeof value.already_imported === 'boolean';

export const checkedResults = (value: unknown): PreviewItem[] => listOf(value, isPreviewItem);

export function checkedPreview(value: unknown): ImportPreview {
  if (!isRecord(value) || !isText(value.source_url) || !isText(value.title)) throw DAMAGED_ANSWER;
  const counts = ['item_count', 'estimated_bytes', 'available_bytes', 'already_imported'];
  if (!counts.every((name) => isCount(value[name]))) throw DAMAGED_ANSWER;
  return { ...(value as unknown as ImportPreview), items: checkedResults(value.items) };
}

const isImportItem = (value: unknown): value is ImportItem =>
  isRecord(value) &&
  isText(value.id) &&
  isText(value.title) &&
  isText(value.status) &&
  isNumber(value.progress) &&
  optional(value.error, isText) &&
  optional(value.file, isText);

export const isImportJob = (value: unknown): value is ImportJob =>
  isRecord(value) &&
  isNumber(value.id) &&
  isText(value.title) &&
  isText(value.crate_name) &&
  isText(value.status) &&
  isText(value.message) &&
  isNumber(value.created_at) &&
  Array.isArray(value.items) &&
  value.items.every(isImportItem);

export const checkedJobs = (value: unknown): ImportJob[] => listOf(value, isImportJob);

export const checkedTexts = (value: unknown): string[] => listOf(value, isText);
