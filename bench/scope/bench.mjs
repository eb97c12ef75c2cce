// Starts the console under WebKitWebDriver with a temporary HOME holding two generated
// tracks, loads them onto the decks with known grids, plays both from the keyboard and
// records for 20 s what each animation frame of the two scopes costs (with their drawing
// forced to finish) and the interval between animation frames; then, for comparison, the
// frame interval for as long again with the scopes hidden. Run through bench/scope/run.
import os from "node:os";
import {
  focusMainWindow,
  inPage,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "../../tests/e2e/harness.mjs";
import { withGrid } from "../../tests/e2e/grids.mjs";
import { addToneTrack, loadOnDeck } from "../../tests/e2e/tone.mjs";

const CRATE = "Bench";
const SECONDS = Number(process.env.BENCH_SECONDS ?? 20);
/** Goals: both scopes' work per frame (p95, ms), and the longest frame interval (ms). */
const COST_GOAL_MS = 4;
const INTERVAL_GOAL_MS = 50;

// Page code: the page's frame times for `seconds`, with the master scope hidden (the
// same page without the scopes' work).
const WITHOUT_SCOPES = (seconds) => `
  const scope = document.querySelector(".master-scope");
  scope.style.display = "none";
  const frames = [];
  await new Promise((done) => requestAnimationFrame(function tick(time) {
    frames.push(time);
    if (time - frames[0] < ${seconds * 1000}) requestAnimationFrame(tick);
    else done();
  }));
  scope.style.display = "";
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

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  return sorted[low] + (sorted[Math.ceil(at)] - sorted[low]) * (at - low);
}
const ms = (value) => value.toFixed(2).padStart(8);

const home = tempFolder("scope");
addToneTrack(home, CRATE, "Left.wav", { seconds: 120, frequency: 110 });
addToneTrack(home, CRATE, "Right.wav", { seconds: 120, frequency: 220 });
const run = await startConsole({ home });
let failed = false;
try {
  for (const [deck, track, bpm] of [
    ["A", "Left.wav", 124],
    ["B", "Right.wav", 128],
  ]) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, track));
    if (loaded.error) throw new Error(loaded.error);
    await inPage(run.driver, withGrid(deck, bpm, 0.3));
  }
  focusMainWindow();
  xdotool("key", "s");
  xdotool("key", "l");
  await sleep(1000);
  const page = (await inPage(run.driver, RECORDER)).value;
  await sleep(SECONDS * 1000);
  const { costs, frames } = (await inPage(run.driver, "return window.__benchStop();")).value;
  const intervals = frames.slice(1).map((time, i) => time - frames[i]);
  const bare = (await inPage(run.driver, WITHOUT_SCOPES(SECONDS))).value;
  const bareIntervals = bare.slice(1).map((time, i) => time - bare[i]);

  const rendering = process.env.WEBKIT_DISABLE_COMPOSITING_MODE
    ? "software rendering without compositing layers"
    : "WebKit's default compositing";
  console.log(
    `Both decks playing, zoom 16 s, scope rows ${page.width} CSS px wide at device pixel ratio ` +
      `${page.pixelRatio}, ${SECONDS} s, ${rendering}; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
  );
  console.log("");
  console.log(`| ${"ms".padEnd(40)} |  frames |     p50 |     p95 |     max |`);
  console.log(`|${"-".repeat(42)}|---------|---------|---------|---------|`);
  const row = (name, values) =>
    console.log(
      `| ${name.padEnd(40)} |${String(values.length).padStart(8)} |${ms(quantile(values, 0.5))} |${ms(quantile(values, 0.95))} |${ms(Math.max(...values))} |`,
    );
  row("both scopes' work per frame (forced)", costs);
  row("animation-frame interval", intervals);
  row("the same, master scope hidden", bareIntervals);
  console.log("");
  const costMet = quantile(costs, 0.95) < COST_GOAL_MS;
  const intervalMet = Math.max(...intervals) <= INTERVAL_GOAL_MS;
  console.log(
    `Goal: both scopes under ${COST_GOAL_MS} ms per frame (p95): ${costMet ? "met" : "MISSED"}; ` +
      `no frame interval over ${INTERVAL_GOAL_MS} ms: ${intervalMet ? "met" : "MISSED"}`,
  );
  failed = !costMet || !intervalMet;
} finally {
  await run.stop();
}
process.exit(failed ? 1 : 0);
