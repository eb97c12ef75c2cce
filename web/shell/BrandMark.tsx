/** The product mark: two deck circles and the amber lens where they mix. Colours come from CSS. */
export function BrandMark({ className = 'brand-mark' }: { className?: string }) {
  return (
    <svg className={className} viewBox="0 0 48 48" role="img" aria-label="Corvalane">
      <path className="brand-mark-mix" d="M24 13.4a11 11 0 0 1 0 21.2a11 11 0 0 1 0-21.2Z" />
      <circle className="brand-mark-deck" cx="18" cy="24" r="11" />
      <circle className="brand-mark-deck" cx="30" cy="24" r="11" />
    </svg>
  );
}
