import type { MouseEvent } from 'react';
import type { CrateInfo } from '../bridge/types';

export interface CrateTabsProps {
  crates: readonly CrateInfo[];
  activePosition: number;
  onSelect(position: number): void;
  /** A right-click on a tab. */
  onMenu(position: number, event: MouseEvent): void;
  /** The tab a dragged track hovers over. */
  dropTarget: string | null;
}

/** One tab per crate, in list order, with its track count. */
export function CrateTabs({
  crates,
  activePosition,
  onSelect,
  onMenu,
  dropTarget,
}: CrateTabsProps) {
  return (
    <div className="crate-tabs">
      {crates.map((crate, position) => {
        const classes: string[] = [];
        if (position === activePosition) classes.push('active');
        if (crate.name === dropTarget) classes.push('drop-target');
        return (
          <button
            key={crate.name}
            type="button"
            data-crate={crate.name}
            className={classes.join(' ') || undefined}
            title={`${crate.name} · Right-click to add music, rename or delete · Drag a folder or tracks from the file manager onto it to add them`}
            onClick={() => onSelect(position)}
            onContextMenu={(event) => {
              event.preventDefault();
              onMenu(position, event);
            }}
          >
            <b>{crate.name}</b>
            <small>{crate.tracks.length} TRACKS</small>
          </button>
        );
      })}
    </div>
  );
}
