// The page's side of the native shell: commands, raw-byte answers, events and the
// shell's own window operations. The native side answers each command request once.

declare global {
  interface Window {
    /** Called by the native side for every event sent to this window. */
    __corvalaneEvent?: (event: string, payload: unknown) => void;
    /** This window's label, set by the native side before the page loads. */
    __corvalaneWindowLabel?: unknown;
  }
  /** Fast road for large byte answers, installed by the web-process extension. */
  var __corvalaneRawInvoke: ((name: string, args: string) => Promise<ArrayBuffer>) | undefined;
}

export type CommandArgs = Record<string, unknown>;
export interface EventMessage<T> {
  event: string;
  payload: T;
}
export type EventHandler<T> = (message: EventMessage<T>) => void;
export type Unlisten = () => Promise<void>;

const COMMAND_PATH = '/__cmd/';

/**
 * Runs a command. Resolves with its JSON value (null when it has none) or, for a raw-byte
 * answer, an ArrayBuffer; rejects with the error text itself, a plain string.
 */
export async function invoke(name: string, args: CommandArgs = {}): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(COMMAND_PATH + encodeURIComponent(name), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw String(error);
  }
  try {
    if (response.status !== 200) throw await response.text();
    const type = response.headers.get('Content-Type') ?? '';
    if (type.startsWith('application/octet-stream')) return await response.arrayBuffer();
    if (type.startsWith('application/json')) return await response.json();
  } catch (error) {
    throw String(error);
  }
  throw 'Unexpected answer';
}

function isArrayBuffer(value: unknown): value is ArrayBuffer {
  // Not instanceof: a buffer made outside this realm must pass too.
  return Object.prototype.toString.call(value) === '[object ArrayBuffer]';
}

/** Runs a command that answers raw bytes, by the fast road when the page has it. */
export async function invokeBytes(name: string, args: CommandArgs = {}): Promise<ArrayBuffer> {
  const raw = globalThis.__corvalaneRawInvoke;
  if (typeof raw === 'function') return raw(name, JSON.stringify(args));
  const answer = await invoke(name, args);
  if (!isArrayBuffer(answer)) throw 'Unexpected answer';
  return answer;
}

const handlers = new Map<string, Set<EventHandler<unknown>>>();

function deliver(event: string, payload: unknown): void {
  const set = handlers.get(event);
  if (!set) return;
  // A copy, so that a handler may remove itself or others while we walk the set.
  for (const handler of [...set]) {
    try {
      handler({ event, payload });
    } catch (error) {
      // One broken handler must not keep the event from the others.
      console.error('Event handler failed', event, error);
    }
  }
}

if (typeof window !== 'undefined') window.__corvalaneEvent = deliver;

/** Registers a handler for an event sent to this window; resolves with its remover. */
export function listen<T>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  // A fresh entry per call, so the same handler listened twice is removed once per remover.
  const entry: EventHandler<unknown> = (message) => handler(message as EventMessage<T>);
  let set = handlers.get(event);
  if (!set) {
    set = new Set();
    handlers.set(event, set);
  }
  set.add(entry);
  return Promise.resolve(async () => {
    const current = handlers.get(event);
    if (!current) return;
    current.delete(entry);
    if (current.size === 0) handlers.delete(event);
  });
}

/** The label of the window this page runs in: "main" or "projector". */
export function currentWindowLabel(): string {
  const label = window.__corvalaneWindowLabel;
  return typeof label === 'string' ? label : 'main';
}

/** A display, in physical pixels. */
export interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

export interface WebviewWindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  x?: number;
  y?: number;
  backgroundColor?: string;
  backgroundThrottling?: 'disabled';
}

export const WINDOW_CREATED_EVENT = 'corvalane://window-created';
export const WINDOW_DESTROYED_EVENT = 'corvalane://window-destroyed';
export const DRAG_DROP_EVENT = 'corvalane://drag-drop';

export const getAllWindows = () => invoke('plugin:window|get_all_windows') as Promise<string[]>;
export const availableMonitors = () =>
  invoke('plugin:window|available_monitors') as Promise<Monitor[]>;
export const primaryMonitor = () =>
  invoke('plugin:window|primary_monitor') as Promise<Monitor | null>;
export const setFocus = (label: string) =>
  invoke('plugin:window|set_focus', { label }) as Promise<null>;
export const setFullscreen = (label: string, value: boolean) =>
  invoke('plugin:window|set_fullscreen', { label, value }) as Promise<null>;
export const isFullscreen = (label: string) =>
  invoke('plugin:window|is_fullscreen', { label }) as Promise<boolean>;
export const closeWindow = (label: string) =>
  invoke('plugin:window|close', { label }) as Promise<null>;
export const createWebviewWindow = (options: WebviewWindowOptions) =>
  invoke('plugin:webview|create_webview_window', { options }) as Promise<null>;
export const emitTo = (target: string, event: string, payload: unknown) =>
  invoke('plugin:event|emit_to', { target, event, payload }) as Promise<null>;
export const openUrl = (url: string) => invoke('plugin:opener|open_url', { url }) as Promise<null>;
export const restart = () => invoke('plugin:process|restart') as Promise<null>;
