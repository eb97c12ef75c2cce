// A frame-gap logger for the console's page. WebKitGTK has no "longtask" entries, so the
// page's own work is timed where it enters: animation-frame callbacks, timers, native
// events, worklet and worker messages, storage and command requests, each named. The time
// between the last frame callback and a message posted from it is the engine's own
// rendering (style, layout, paint); what is left of a long frame is unnamed work (React's
// scheduler, promise jobs, the engine). Inject TRACE_START, run, then TRACE_STOP.

import { quantile } from "./stats.mjs";

/** Page code: starts tracing; returns whether the engine reports long tasks. */
export const TRACE_START = `
  const trace = { work: [], frames: [], paints: [] };
  window.__frameTrace = trace;
  const now = () => performance.now();
  const label = (fn, kind) => kind + ":" + (fn && fn.name ? fn.name : "anonymous");
  const timed = (name, fn) => function (...args) {
    const began = now();
    try { return fn.apply(this, args); } finally { trace.work.push([began, now() - began, name]); }
  };
  const originals = {
    raf: window.requestAnimationFrame, timeout: window.setTimeout, interval: window.setInterval,
    event: window.__corvalaneEvent, getItem: Storage.prototype.getItem,
    setItem: Storage.prototype.setItem, fetch: window.fetch,
    portSet: Object.getOwnPropertyDescriptor(MessagePort.prototype, "onmessage").set,
    workerSet: Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage").set,
  };
  trace.originals = originals;
  window.requestAnimationFrame = (fn) => originals.raf.call(window, timed(label(fn, "frame"), fn));
  window.setTimeout = (fn, ms, ...rest) =>
    originals.timeout.call(window, typeof fn === "function" ? timed(label(fn, "timeout"), fn) : fn, ms, ...rest);
  window.setInterval = (fn, ms, ...rest) =>
    originals.interval.call(window, typeof fn === "function" ? timed(label(fn, "interval"), fn) : fn, ms, ...rest);
  if (originals.event)
    window.__corvalaneEvent = (event, payload) => timed("native:" + event, originals.event)(event, payload);
  Storage.prototype.getItem = timed("storage:getItem", originals.getItem);
  Storage.prototype.setItem = timed("storage:setItem", originals.setItem);
  window.fetch = (url, init) => timed("command:" + String(url).split("/").pop(), originals.fetch)(url, init);
  // Ports already listening (the keylock players) are wrapped through the deck probes.
  for (const id of ["A", "B"]) {
    const port = window.__corvalaneDecks?.[id]?.keylockPort?.();
    if (port?.onmessage) { const fn = port.onmessage; originals.portSet.call(port, timed("worklet:" + id, fn)); }
  }
  Object.defineProperty(MessagePort.prototype, "onmessage", { configurable: true,
    set(fn) { originals.portSet.call(this, fn ? timed("port:message", fn) : fn); } });
  Object.defineProperty(Worker.prototype, "onmessage", { configurable: true,
    set(fn) { originals.workerSet.call(this, fn ? timed("worker:message", fn) : fn); } });
  // Each frame: its time, and the engine's rendering after the frame callbacks (the message
  // posted from this callback runs after the frame's rendering; other work in between is
  // timed itself and taken off).
  const channel = new MessageChannel();
  let frameAt = 0;
  let tickEnd = 0;
  channel.port1.onmessage = () => {
    const end = now();
    const other = trace.work.filter(([at]) => at >= tickEnd).reduce((s, [, ms]) => s + ms, 0);
    trace.paints.push([frameAt, end - tickEnd - other]);
  };
  trace.running = true;
  originals.raf.call(window, function tick(time) {
    frameAt = time;
    trace.frames.push(time);
    if (trace.running) originals.raf.call(window, tick);
    tickEnd = now();
    channel.port2.postMessage(0);
  });
  return { longtask: (PerformanceObserver.supportedEntryTypes ?? []).includes("longtask") };`;

/** Page code: stops tracing and returns { work, frames, paints }. */
export const TRACE_STOP = `
  const trace = window.__frameTrace;
  trace.running = false;
  const o = trace.originals;
  window.requestAnimationFrame = o.raf; window.setTimeout = o.timeout; window.setInterval = o.interval;
  if (o.event) window.__corvalaneEvent = o.event;
  Storage.prototype.getItem = o.getItem; Storage.prototype.setItem = o.setItem; window.fetch = o.fetch;
  Object.defineProperty(MessagePort.prototype, "onmessage", Object.getOwnPropertyDescriptor(Object.getPrototypeOf(MessagePort.prototype), "onmessage") ?? { configurable: true, set: o.portSet });
  return { work: trace.work, frames: trace.frames, paints: trace.paints };`;


/**
 * Prints, per named work, its count, total, p95 and max, and its share of the long frames
 * (over `longMs`); then the frames over `longMs` with what ran inside each.
 */
export function printTrace({ work, frames, paints }, { longMs = 25, show = 8 } = {}) {
  const byName = new Map();
  for (const [, ms, name] of work) {
    const entry = byName.get(name) ?? [];
    entry.push(ms);
    byName.set(name, entry);
  }
  byName.set("rendering (style, layout, paint)", paints.map(([, ms]) => ms));
  const span = frames.at(-1) - frames[0];
  console.log(`Trace over ${(span / 1000).toFixed(1)} s, ${frames.length} frames`);
  console.log(`| ${"work".padEnd(40)} |  count | ms/s    |   p95 ms |   max ms |`);
  console.log(`|${"-".repeat(42)}|--------|---------|----------|----------|`);
  const rows = [...byName].sort((a, b) => b[1].reduce((s, v) => s + v, 0) - a[1].reduce((s, v) => s + v, 0));
  for (const [name, values] of rows) {
    const total = values.reduce((s, v) => s + v, 0);
    console.log(
      `| ${name.padEnd(40)} |${String(values.length).padStart(7)} |${((total * 1000) / span).toFixed(1).padStart(8)} |` +
        `${quantile(values, 0.95).toFixed(1).padStart(9)} |${Math.max(...values).toFixed(1).padStart(9)} |`,
    );
  }
  const long = [];
  for (let i = 1; i < frames.length; i++) {
    const gap = frames[i] - frames[i - 1];
    if (gap > longMs) long.push([frames[i - 1], frames[i], gap]);
  }
  console.log(`Frames over ${longMs} ms: ${long.length}`);
  for (const [from, to, gap] of long.sort((a, b) => b[2] - a[2]).slice(0, show)) {
    const inside = work.filter(([at]) => at >= from && at < to).sort((a, b) => b[1] - a[1]);
    const paint = paints.find(([at]) => at === from);
    const named = inside.slice(0, 4).map(([, ms, name]) => `${name} ${ms.toFixed(1)}`);
    if (paint) named.push(`rendering ${paint[1].toFixed(1)}`);
    const known = inside.reduce((s, [, ms]) => s + ms, 0) + (paint?.[1] ?? 0);
    console.log(`  ${gap.toFixed(0)} ms: ${named.join(", ")}; unnamed ${(gap - known).toFixed(1)} ms`);
  }
}
