// Placeholder online search pane: its search field (focused on request) and results list.
import { useEffect, useRef } from 'react';

export interface OnlineSearchProps {
  active: boolean;
  onClose(): void;
}

export const ONLINE_SEARCH_FOCUS_EVENT = 'corvalane-online-search-focus';

export function OnlineSearch({ active }: OnlineSearchProps) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const focus = () =>
      requestAnimationFrame(() => {
        field.current?.focus();
        field.current?.select();
      });
    window.addEventListener(ONLINE_SEARCH_FOCUS_EVENT, focus);
    return () => window.removeEventListener(ONLINE_SEARCH_FOCUS_EVENT, focus);
  }, []);
  useEffect(() => {
    if (active) field.current?.focus();
  }, [active]);

  return (
    <div className="online-search">
      <form className="online-searchbar" onSubmit={(event) => event.preventDefault()}>
        <input ref={field} type="search" placeholder="Search YouTube" aria-label="Search YouTube" />
      </form>
      <div className="online-results" />
    </div>
  );
}
