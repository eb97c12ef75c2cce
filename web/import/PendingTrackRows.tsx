// Rows for tracks on their way into the active crate, after its own tracks.
import type { PendingRow } from './useImportJobList';

export function PendingTrackRows({ rows }: { rows: readonly PendingRow[] }) {
  return rows.map((row) => (
    <div key={row.id} className="pending-track">
      <span>↓</span>
      <b>{row.title}</b>
      <small>
        {row.status} {Math.round(row.progress)}%
      </small>
      <em>WAIT</em>
    </div>
  ));
}
