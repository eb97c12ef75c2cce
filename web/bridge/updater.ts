// The page's side of the shell's signed self-updater and of the process restart.
// The native side holds the update and its downloaded package as resources; a handle
// here names them by their resource ids and releases them when it is closed.

import { invoke, listen, restart, type Unlisten } from './shell';

/** What the updater's check answers when a newer version is offered. */
export interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** Progress of a download, in the order the native side sends it. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

const isRid = (value: unknown): value is number => Number.isInteger(value);

function readMetadata(answer: unknown): UpdateMetadata {
  const meta = answer as Partial<UpdateMetadata> | null;
  if (
    typeof meta !== 'object' ||
    meta === null ||
    !isRid(meta.rid) ||
    typeof meta.version !== 'string' ||
    typeof meta.currentVersion !== 'string'
  ) {
    throw 'Invalid update answer';
  }
  return {
    rid: meta.rid,
    currentVersion: meta.currentVersion,
    version: meta.version,
    date: meta.date ?? null,
    body: meta.body ?? null,
    rawJson: meta.rawJson ?? {},
  };
}

// Progress events go to the calling window under a name only this download uses;
// the random part keeps a reloaded page from hearing a download it did not start.
let downloads = 0;
const PAGE_TAG = Math.random().toString(36).slice(2, 10);
const freshEventName = () => `corvalane-update-download-${PAGE_TAG}-${++downloads}`;

/** An offered version, and once downloaded, its verified package. */
export class Update {
  readonly rid: number;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;
  /** The downloaded package's resource, until it is installed or released. */
  private bytesRid: number | null = null;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads and verifies the package; progress goes to the handler while it runs. */
  async download(onProgress?: (event: DownloadEvent) => void): Promise<void> {
    let onEvent: string | null = null;
    let unlisten: Unlisten | undefined;
    if (onProgress) {
      onEvent = freshEventName();
      unlisten = await listen<DownloadEvent>(onEvent, (message) => onProgress(message.payload));
    }
    try {
      const bytesRid = await invoke('plugin:updater|download', { onEvent, rid: this.rid });
      if (!isRid(bytesRid)) throw 'Invalid download answer';
      this.bytesRid = bytesRid;
    } finally {
      await unlisten?.();
    }
  }

  /** Replaces the installed application with the downloaded package. */
  async install(): Promise<void> {
    if (this.bytesRid === null) throw 'The update has not been downloaded';
    await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.bytesRid });
    // The native side released the package with the installation.
    this.bytesRid = null;
  }

  /** Releases the package (when one is held) and the update itself. */
  async close(): Promise<void> {
    const bytesRid = this.bytesRid;
    this.bytesRid = null;
    try {
      if (bytesRid !== null) await invoke('plugin:resources|close', { rid: bytesRid });
    } finally {
      await invoke('plugin:resources|close', { rid: this.rid });
    }
  }
}

/** Asks the update service for a newer version: its handle, or null when none is offered. */
export async function checkForUpdate(): Promise<Update | null> {
  const answer = await invoke('plugin:updater|check', {});
  return answer === null ? null : new Update(readMetadata(answer));
}

/** Restarts the application; on success the process ends and this never settles. */
export async function relaunch(): Promise<void> {
  await restart();
}
