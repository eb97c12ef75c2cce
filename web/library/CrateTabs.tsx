import type { CrateInfo } from '../bridge/types';

export interface CrateTabsProps {
  crates: readonly CrateInfo[];
  activePosition: number;
  onSelect(position: number): void;
}

/** One tab per crate, in list order, with its track count. */
export function CrateTabs({ crates, activePosition, onSelect }: CrateTabsProps) {
  return (
    <div className="crate-tabs">
      {crates.map((crate, position) => (
        <button
          key={crate.name}
          type="button"
          data-crate={crate.name}
          className={position === activePosition ? 'active' : undefined}
          title={`${crate.name} · Right-click to add music, rename or delete · Drag a folder or tracks from the file manager onto it to add them`}
          onClick={() => onSelect(position)}
        >
          <b>{crate.name}</b>
          <small>{crate.tracks.length} TRACKS</small>
        </button>
      ))}
    </div>
  );
}
