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
  reload(): Promise<void>;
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

/** The job shown in the panel: the one under way, else the last one waiting or paused. */
export function shownJob(jobs: readonly ImportJob[]): ImportJob | undefined {
  const running = jobs.find((job) => job.status === 'downloading' || job.status === 'processing');
  if (running) return running;
  const open = new Set(['queued', 'downloading', 'processing', 'paused']);
  return [...jobs].reverse().find((job) => open.has(job.status));
}

export const waitingCount = (jobs: readonly ImportJob[]) =>
  jobs.filter((job) => job.status === 'queued').length;

export function useImportJobList(
  setStatus: (status: string) => void,
  refreshCrates: () => Promise<void>,
): ImportJobList {
  const [jobs, setJobs] = useState<ImportJob[]>([]);
  const [pendingRows, setPendingRows] = useState<PendingRow[]>([]);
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

  return { jobs, pendingRows, reload };
}
