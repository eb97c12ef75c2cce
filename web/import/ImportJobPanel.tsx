// The current import job: its title, message and count, the running track's progress, and
// PAUSE, RESUME / RETRY and CANCEL. The buttons only ask; the job's events change the panel.
// A job that ended partial or canceled stays until DISMISS.
import { cancelImport, pauseImport, resumeImport } from '../bridge/NativeBridge';
import type { ImportJob } from '../bridge/types';
import { formatClock } from '../decks/formatters';

export interface ImportJobPanelProps {
  job: ImportJob;
  waiting: number;
  onDismiss?: () => void;
}

const ignore = (request: Promise<unknown>) => void request.catch(() => undefined);

export function ImportJobPanel({ job, waiting, onDismiss }: ImportJobPanelProps) {
  const done = job.items.filter((item) => item.status === 'complete' || item.status === 'skipped');
  const failed = job.items.filter((item) => item.status === 'failed');
  const running = job.items.find((item) => item.status === 'downloading');
  const progress = running?.progress ?? 0;
  const { status } = job;
  return (
    <section className={`import-job ${status}`}>
      <header>
        <small>IMPORT QUEUE{waiting > 0 && ` · ${waiting} WAITING`}</small>
        <b>{job.title}</b>
        <span className="import-message">{job.message}</span>
        <span className="import-count">
          {done.length}/{job.items.length}
        </span>
      </header>
      {running && (
        <div className="import-progress">
          <i style={{ width: `${progress}%` }} />
          <span>{running.title}</span>
          <small>
            {Math.round(progress)}%
            {running.eta_seconds ? ` · ${formatClock(running.eta_seconds)} LEFT` : ''}
          </small>
        </div>
      )}
      <div className="import-job-actions">
        {(status === 'downloading' || status === 'processing' || status === 'queued') && (
          <button type="button" onClick={() => ignore(pauseImport(job.id))}>
            PAUSE
          </button>
        )}
        {(status === 'paused' || status === 'partial' || status === 'canceled') && (
          <button type="button" onClick={() => ignore(resumeImport(job.id))}>
            RESUME / RETRY
          </button>
        )}
        {status !== 'complete' && status !== 'canceled' && (
          <button type="button" onClick={() => ignore(cancelImport(job.id))}>
            CANCEL
          </button>
        )}
        {onDismiss && (status === 'partial' || status === 'canceled') && (
          <button type="button" className="import-dismiss" onClick={onDismiss}>
            DISMISS
          </button>
        )}
        {failed.length > 0 && (
          <small className="import-failed">
            {failed.length} FAILED · {failed[0].error}
          </small>
        )}
      </div>
    </section>
  );
}
