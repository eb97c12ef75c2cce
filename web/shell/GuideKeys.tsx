import { shownLabel } from './platform';

/** A group of key caps, one per label as written ("⇧A" is one cap). */
export function GuideKeys({ labels }: { labels: readonly string[] }) {
  return (
    <span className="guide-keys">
      {labels.map((label, index) => (
        <kbd key={index}>{shownLabel(label)}</kbd>
      ))}
    </span>
  );
}
