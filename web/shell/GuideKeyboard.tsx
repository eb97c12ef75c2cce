import { GUIDE_KEYBOARD_ROWS, keyCapText, ownerClass, type Owner } from './guideTables';

export interface GuideKeyboardProps {
  owners: ReadonlyMap<string, ReadonlySet<Owner>>;
  /** Keycaps of the rows the search matches; null while there is no search. */
  matched: ReadonlySet<string> | null;
  lit: ReadonlySet<string>;
  litKey: string | null;
  onPoint(cap: string): void;
  onLeave(): void;
}

/** The drawn keyboard: each key coloured by who owns it, faded by the search, lit when used. */
export function GuideKeyboard({
  owners,
  matched,
  lit,
  litKey,
  onPoint,
  onLeave,
}: GuideKeyboardProps) {
  return (
    <div className="guide-keyboard" aria-hidden="true" onMouseLeave={onLeave}>
      {GUIDE_KEYBOARD_ROWS.map((row, index) => (
        <div key={index} className={`guide-key-row row-${index}`}>
          {row.map((cap) => {
            const classes = ['guide-key', ownerClass(owners.get(cap))];
            if (cap === 'SPACE') classes.push('wide');
            if (matched && !matched.has(cap)) classes.push('faded');
            if (lit.has(cap)) classes.push('lit');
            return (
              <span
                key={cap}
                className={classes.join(' ')}
                data-key={cap}
                onMouseEnter={() => onPoint(cap)}
              >
                {keyCapText(cap)}
              </span>
            );
          })}
        </div>
      ))}
      <div className="guide-legend">
        <span className="own-a">Deck A</span>
        <span className="own-b">Deck B</span>
        <span className="own-g">Both / app</span>
        <small style={{ visibility: litKey ? 'hidden' : 'visible' }}>
          Point at a key, or press one, to see what it does.
        </small>
      </div>
    </div>
  );
}
