// Starts the console under WebKitWebDriver with a temporary HOME holding two generated
// tracks, loads them onto the decks, waits for the loads' background work to end, gives the
// decks known grids, plays both from the keyboard and, after 2 s, records for 20 s what each
// animation frame of the two scopes costs (with their drawing forced to finish) and the
// interval between animation frames; then, for comparison, the frame interval for as long
// again with the scopes hidden, and the two references of what the machine allows: the whole
// console hidden (the empty page), and bare canvases scrolled in the rows' place (a page that
// repaints the rows every frame). BENCH_TRACE=1 adds a pass that names the work of each long
// frame. Run through bench/scope/run.
import os from "node:os";
import {
  focusMainWindow,
  inPage,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "../../tests/e2e/harness.mjs";
import { printTrace, TRACE_START, TRACE_STOP } from "../common/frameTrace.mjs";
import { reportGoals } from "../common/goals.mjs";
import { withGrid } from "../../tests/e2e/grids.mjs";
import { addToneTrack, loadOnDeck } from "../../tests/e2e/tone.mjs";
import { waitForQuietRun } from "../common/settle.mjs";
import { quantile } from "../common/stats.mjs";

const CRATE = "Bench";
const SECONDS = Number(process.env.BENCH_SECONDS ?? 20);
/**
 * Goals: both scopes' work per frame (p95, ms); the frame interval's p95 and maximum (ms),
 * or, on a machine where the empty page or bare canvases repainted in the rows' place miss
 * those, within a quarter more than the slower one's own figures.
 */
const COST_GOAL_MS = 4;
const INTERVAL_P95_GOAL_MS = 20;
const INTERVAL_GOAL_MS = 50;
const REFERENCE_RATIO = 1.25;
/** Playing before the first pass starts: the first seconds of play settle the page's caches. */
const WARM_UP_MS = 2000;

// Page code: `frames`, the animation-frame times for `seconds`, calling `eachFrame` (page
// code with `time` in scope) in every frame.
const FRAME_TIMES = (seconds, eachFrame = "") => `
  const frames = [];
  await new Promise((done) => requestAnimationFrame(function tick(time) {
    frames.push(time);
    ${eachFrame}
    if (time - frames[0] < ${seconds * 1000}) requestAnimationFrame(tick);
    else done();
  }));`;

// Page code: the page's frame times for `seconds`, with `selector` hidden (the master
// scope: the same page without the scopes' work; main: the empty page).
const HIDDEN = (selector, seconds) => `
  const scope = document.querySelector(${JSON.stringify(selector)});
  scope.style.display = "none";
  ${FRAME_TIMES(seconds)}
  scope.style.display = "";
  return frames;`;

// Page code: the page's frame times for `seconds` with the console hidden and, in its place,
// bare canvases of the scope rows' size and position, each scrolled by a tile copy every frame
// as a row is: what the machine allows a page that repaints those rows at every frame.
const BARE_ROWS = (seconds) => `
  const rows = [...document.querySelectorAll(".scope-view")].map((view) => view.getBoundingClientRect());
  const main = document.querySelector("main");
  main.style.display = "none";
  const tile = document.createElement("canvas");
  tile.width = 512;
  tile.height = Math.max(1, Math.round(rows[0].height * devicePixelRatio));
  const paint = tile.getContext("2d");
  for (let x = 0; x < tile.width; x += 8) {
    paint.fillStyle = \`hsl(\${x % 360} 70% 55%)\`;
    const h = tile.height * (0.2 + 0.8 * Math.abs(Math.sin(x / 37)));
    paint.fillRect(x, (tile.height - h) / 2, 6, h);
  }
  const canvases = rows.map((row) => {
    const canvas = document.createElement("canvas");
    canvas.width = Math.round(row.width * devicePixelRatio);
    canvas.height = Math.round(row.height * devicePixelRatio);
    Object.assign(canvas.style, { position: "fixed", left: row.left + "px", top: row.top + "px",
                                  width: row.width + "px", height: row.height + "px" });
    document.body.append(canvas);
    return canvas;
  });
  ${FRAME_TIMES(
    seconds,
    `const shift = Math.round(time * 0.08 * devicePixelRatio);
    for (const canvas of canvases) {
      const drawing = canvas.getContext("2d");
      drawing.clearRect(0, 0, canvas.width, canvas.height);
      for (let x = -(shift % tile.width); x < canvas.width; x += tile.width) drawing.drawImage(tile, x, 0);
    }`,
  )}
  for (const canvas of canvases) canvas.remove();
  main.style.display = "";
  return frames;`;

// Page code: collects the scopes' per-frame costs and the page's frame times.
const RECORDER = `
  const costs = new Map();
  const frames = [];
  window.__corvalaneScopeBench = {
    record(id, ms, frameTime) { costs.set(frameTime, (costs.get(frameTime) ?? 0) + ms); },
  };
  let running = true;
  requestAnimationFrame(function tick(time) {
    frames.push(time);
    if (running) requestAnimationFrame(tick);
  });
  window.__benchStop = () => {
    running = false;
    delete window.__corvalaneScopeBench;
    return { costs: [...costs.values()], frames };
  };
  return { width: document.querySelector(".scope-wave").clientWidth,
           pixelRatio: window.devicePixelRatio };`;

const ms = (value) => value.toFixed(2).padStart(8);

/** Each deck, its track and the tempo of the grid it is given. */
const DECKS = [
  ["A", "Left.wav", 124],
  ["B", "Right.wav", 128],
];

const home = tempFolder("scope");
addToneTrack(home, CRATE, "Left.wav", { seconds: 120, frequency: 110 });
addToneTrack(home, CRATE, "Right.wav", { seconds: 120, frequency: 220 });
const run = await startConsole({ home });
let failed = false;
try {
  for (const [deck, track] of DECKS) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, track));
    if (loaded.error) throw new Error(loaded.error);
  }
  // The loads' own work (key, loudness, the overview, the native analysis) ends first: the
  // passes measure two decks playing, not the tail of two loads. The known grids go in after
  // it, so that no late analysis replaces them.
  const quiet = await waitForQuietRun(run.dataDir);
  for (const [deck, , bpm] of DECKS) await inPage(run.driver, withGrid(deck, bpm, 0.3));
  focusMainWindow();
  xdotool("key", "s");
  xdotool("key", "l");
  await sleep(WARM_UP_MS);
  const page = (await inPage(run.driver, RECORDER)).value;
  await sleep(SECONDS * 1000);
  const { costs, frames } = (await inPage(run.driver, "return window.__benchStop();")).value;
  const intervals = frames.slice(1).map((time, i) => time - frames[i]);
  const gaps = (frames) => frames.slice(1).map((time, i) => time - frames[i]);
  const bareIntervals = gaps((await inPage(run.driver, HIDDEN(".master-scope", SECONDS))).value);
  const emptyIntervals = gaps((await inPage(run.driver, HIDDEN("main", SECONDS))).value);
  const bareRowIntervals = gaps((await inPage(run.driver, BARE_ROWS(SECONDS))).value);
  let trace = null;
  if (process.env.BENCH_TRACE === "1") {
    const started = (await inPage(run.driver, TRACE_START)).value;
    console.log(`long-task entries in this engine: ${started.longtask ? "yes" : "no"}`);
    await sleep(SECONDS * 1000);
    trace = (await inPage(run.driver, TRACE_STOP)).value;
  }

  const rendering = process.env.WEBKIT_DISABLE_COMPOSITING_MODE
    ? "software rendering without compositing layers"
    : "WebKit's default compositing";
  console.log(
    `Both decks playing, zoom 16 s, scope rows ${page.width} CSS px wide at device pixel ratio ` +
      `${page.pixelRatio}, ${SECONDS} s, ${rendering}; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
  );
  console.log(
    quiet.settled
      ? `The loads' background work ended ${(quiet.waitedMs / 1000).toFixed(1)} s after the second load.`
      : `The console still used ${quiet.share.toFixed(2)} of a core ${(quiet.waitedMs / 1000).toFixed(0)} s after the loads: measured anyway.`,
  );
  console.log("");
  console.log(`| ${"ms".padEnd(54)} |  frames |     p50 |     p95 |     max |`);
  console.log(`|${"-".repeat(56)}|---------|---------|---------|---------|`);
  const row = (name, values) =>
    console.log(
      `| ${name.padEnd(54)} |${String(values.length).padStart(8)} |${ms(quantile(values, 0.5))} |${ms(quantile(values, 0.95))} |${ms(Math.max(...values))} |`,
    );
  row("both scopes' work per frame (forced)", costs);
  row("animation-frame interval", intervals);
  row("the same, master scope hidden", bareIntervals);
  row("the same, whole console hidden (reference)", emptyIntervals);
  row("bare canvases scrolled in the rows' place (reference)", bareRowIntervals);
  console.log("");
  // A stall either reference suffers is the machine's: the slower of the two sets the goal.
  const reference = (figure) => Math.max(figure(emptyIntervals), figure(bareRowIntervals));
  const p95Goal = Math.max(INTERVAL_P95_GOAL_MS, REFERENCE_RATIO * reference((v) => quantile(v, 0.95)));
  const maxGoal = Math.max(INTERVAL_GOAL_MS, REFERENCE_RATIO * reference((v) => Math.max(...v)));
  const costP95 = quantile(costs, 0.95);
  const intervalP95 = quantile(intervals, 0.95);
  const intervalMax = Math.max(...intervals);
  const met = reportGoals([
    ["scope: both scopes' work per frame p95", `${costP95.toFixed(1)} ms`, `< ${COST_GOAL_MS} ms`, costP95 < COST_GOAL_MS],
    ["scope: frame interval p95, both decks playing", `${intervalP95.toFixed(1)} ms`, `<= ${p95Goal.toFixed(1)} ms`, intervalP95 <= p95Goal],
    ["scope: frame interval max, both decks playing", `${intervalMax.toFixed(1)} ms`, `<= ${maxGoal.toFixed(1)} ms`, intervalMax <= maxGoal],
  ]);
  console.log(
    `(interval goals: ${INTERVAL_P95_GOAL_MS} ms p95 and ${INTERVAL_GOAL_MS} ms max, or ${REFERENCE_RATIO} × the slower reference's own where it is slower)`,
  );
  if (trace) printTrace(trace);
  failed = !met;
} finally {
  await run.stop();
}
process.exit(failed ? 1 : 0);
