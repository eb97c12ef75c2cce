// The import jobs as the native side announces them, the pending rows of tracks on their
// way, and the browser's status word for each job event.
import { useCallback, useEffect, useRef, useState } from 'react';
import { importJobs, listenImport } from '../bridge/NativeBridge';
import type { ImportJob } from '../bridge/types';
import { TRACK_QUEUED_EVENT, type TrackQueuedDetail } from './importEvents';

export interface PendingRow {
  id: number;
  crate: string;
  title: string;
  status: string;
  progress: number;
}

export interface ImportJobList {
  /** Sorted by created_at, oldest first. */
  jobs: ImportJob[];
  pendingRows: PendingRow[];
  /** Ended jobs (partial, canceled) the user has dismissed. */
  dismissed: ReadonlySet<number>;
  /** Dismisses the ended jobs: they no longer show until they run again. */
  dismissEnded(): void;
  reload(): Promise<void>;
}

/** Ids of ended jobs the user dismissed, kept across runs: jobs are never removed. */
export const DISMISSED_IMPORTS_KEY = 'corvalane-dismissed-imports:v1';

const ENDED = new Set<ImportJob['status']>(['partial', 'canceled']);

function storedDismissed(): Set<number> {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(DISMISSED_IMPORTS_KEY) ?? '[]');
    return new Set(Array.isArray(stored) ? stored.filter((id) => typeof id === 'number') : []);
  } catch {
    return new Set();
  }
}

function storeDismissed(ids: ReadonlySet<number>) {
  localStorage.setItem(DISMISSED_IMPORTS_KEY, JSON.stringify([...ids]));
}

const byCreation = (jobs: ImportJob[]) => [...jobs].sort((a, b) => a.created_at - b.created_at);

const STATUS_WORDS: Partial<Record<ImportJob['status'], string>> = {
  complete: 'IMPORT READY',
  partial: 'IMPORT PARTIAL',
  paused: 'IMPORT PAUSED',
  canceled: 'IMPORT CANCELED',
};

const ITEM_DONE = new Set(['complete', 'skipped', 'failed']);

function replaceRow(rows: PendingRow[], row: PendingRow): PendingRow[] {
  const at = rows.findIndex((entry) => entry.id === row.id);
  return at < 0 ? [...rows, row] : rows.map((entry, index) => (index === at ? row : entry));
}

/**
 * The job shown in the panel: the one under way, else the last one waiting or paused, else the
 * last one that ended partial or canceled and is not dismissed, so that a failure stays in
 * sight with its error and its RESUME / RETRY.
 */
export function shownJob(
  jobs: readonly ImportJob[],
  dismissed: ReadonlySet<number> = new Set(),
): ImportJob | undefined {
  const running = jobs.find((job) => job.status === 'downloading' || job.status === 'processing');
  if (running) return running;
  const open = new Set(['queued', 'downloading', 'processing', 'paused']);
  const latest = [...jobs].reverse();
  return (
    latest.find((job) => open.has(job.status)) ??
    latest.find((job) => ENDED.has(job.status) && !dismissed.has(job.id))
  );
}

export const waitingCount = (jobs: readonly ImportJob[]) =>
  jobs.filter((job) => job.status === 'queued').length;

export function useImportJobList(
  setStatus: (status: string) => void,
  refreshCrates: () => Promise<void>,
): ImportJobList {
  const [jobs, setJobs] = useState<ImportJob[]>([]);
  const [pendingRows, setPendingRows] = useState<PendingRow[]>([]);
  const [dismissed, setDismissed] = useState<ReadonlySet<number>>(storedDismissed);
  const mounted = useRef(true);
  const actions = useRef({ setStatus, refreshCrates });
  actions.current = { setStatus, refreshCrates };

  const reload = useCallback(async () => {
    try {
      const listed = await importJobs();
      if (mounted.current) setJobs(byCreation(listed));
    } catch {
      // the events keep the list current
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    let unlisten: (() => Promise<void>) | undefined;
    const onJob = (job: ImportJob) => {
      if (!mounted.current) return;
      const first = job.items[0];
      if (first) {
        setPendingRows((rows) =>
          ITEM_DONE.has(first.status)
            ? rows.filter((row) => row.id !== job.id)
            : replaceRow(rows, {
                id: job.id,
                crate: job.crate_name,
                title: first.title,
                status: first.status.toUpperCase(),
                progress: first.progress,
              }),
        );
      }
      setJobs((list) => byCreation([...list.filter((entry) => entry.id !== job.id), job]));
      // A dismissed job that runs again shows again when it ends.
      if (!ENDED.has(job.status))
        setDismissed((ids) => {
          if (!ids.has(job.id)) return ids;
          const kept = new Set(ids);
          kept.delete(job.id);
          storeDismissed(kept);
          return kept;
        });
      actions.current.setStatus(STATUS_WORDS[job.status] ?? 'IMPORTING');
      if (job.status === 'complete' || job.status === 'partial')
        void actions.current.refreshCrates();
    };
    void reload();
    void listenImport(onJob).then((remove) => {
      if (mounted.current) unlisten = remove;
      else void remove();
    });
    const onQueued = (event: Event) => {
      const { id, crate, title } = (event as CustomEvent<TrackQueuedDetail>).detail;
      setPendingRows((rows) =>
        replaceRow(rows, { id, crate, title, status: 'QUEUED', progress: 0 }),
      );
    };
    window.addEventListener(TRACK_QUEUED_EVENT, onQueued);
    return () => {
      mounted.current = false;
      window.removeEventListener(TRACK_QUEUED_EVENT, onQueued);
      void unlisten?.();
    };
  }, [reload]);

  const dismissEnded = useCallback(() => {
    // Every ended job listed now: the one shown and the older ones behind it.
    const ended = jobs.filter((job) => ENDED.has(job.status)).map((job) => job.id);
    const ids = new Set([...dismissed, ...ended]);
    storeDismissed(ids);
    setDismissed(ids);
  }, [jobs, dismissed]);

  return { jobs, pendingRows, dismissed, dismissEnded, reload };
}
