// Window events between the console root, the online search pane and the library browser.

/** Sent by the console root: the search pane's field takes the focus. */
export const ONLINE_SEARCH_FOCUS_EVENT = 'corvalane-online-search-focus';
/** Sent by the console root: the link import panel opens with its field focused. */
export const LINK_IMPORT_FOCUS_EVENT = 'corvalane-soundcloud-import-focus';
/** Sent by the search pane after queuing a track: the browser shows a pending row at once. */
export const TRACK_QUEUED_EVENT = 'corvalane-track-queued';

export interface TrackQueuedDetail {
  id: number;
  crate: string;
  title: string;
}
