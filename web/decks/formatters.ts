// Clock, bar and size texts shared by the deck panel, the scopes, the library and the
// import panes.

const twoDigits = (value: number) => String(value).padStart(2, '0');

/** Minutes and seconds, "mm:ss" (minutes may grow past two digits); "00:00" when not finite. */
export function formatClock(seconds: number): string {
  if (!Number.isFinite(seconds)) return '00:00';
  return `${twoDigits(Math.floor(seconds / 60))}:${twoDigits(Math.floor(seconds % 60))}`;
}

/** A loop or jump size in bars: the quarter and half as fractions. */
export function formatBars(bars: number): string {
  if (bars === 0.25) return '¼';
  if (bars === 0.5) return '½';
  return String(bars);
}

const MIB = 1024 ** 2;
const GIB = 1024 ** 3;

/** A size in GB with one decimal from 1 GiB up, else in whole MB rounded up. */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return 'UNKNOWN';
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  return `${Math.ceil(bytes / MIB)} MB`;
}
