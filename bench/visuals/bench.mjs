// Times the visual scenes in the real projector window under Xvfb, 1920 × 1080 full screen
// under openbox, with the 120 BPM drum loop playing on deck A: for each scene, the frames
// it draws a second and the animation-frame interval over BENCH_SECONDS (10 s), then, in a
// second pass as long, what a drawn frame costs with its drawing forced to finish by a
// one-pixel read-back; the same for a bare full-size canvas filled each frame (the floor);
// the frames the console sent and the projector received, with their age; the load
// average. Run through bench/visuals/run.
import os from "node:os";
import { sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { reportGoals } from "../common/goals.mjs";
import {
  CONSOLE_STATE,
  openProjectorSession,
  startWindowManager,
} from "../../tests/e2e/projector/session.mjs";
import { quantile } from "../common/stats.mjs";

const SECONDS = Number(process.env.BENCH_SECONDS ?? 10);
/** A comma-separated list of kinds limits the run to those scenes. */
const ONLY = process.env.BENCH_SCENES?.split(",") ?? null;
const SCENES = [
  ["ridgeline", "Ridgeline", true],
  ["dots", "Dot Field", true],
  ["orbits", "Orbits", true],
  ["flow", "Flow", true],
  ["type", "Type", true],
  ["halftone", "Halftone Sun", true],
  ["liquid", "Liquid Vinyl", false],
  ["memory", "Memory Tunnel", false],
  ["origami", "4D Origami", false],
  ["creature", "Rhythm Creature", false],
  ["kaleidoscope", "Infinite Kaleidoscope", false],
  ["atlas", "Afterimage Dancer", false],
  ["wavetable", "Neon Dino Runner", false],
];
/**
 * Goals: drawn frames a second of the spectrum scenes and of the others, or, where the bare
 * canvas itself draws fewer than 60 a second (a busy machine), the same share of its rate;
 * no frame lost.
 */
const SPECTRUM_GOAL = 20;
const CANVAS_GOAL = 15;
const FULL_RATE = 60;
/** A frame still this much younger than the oldest one received is on its way, not lost. */
const IN_FLIGHT_MS = 500;

// Projector page code: records drawn frames (optionally forced to finish by a one-pixel
// read-back), animation-frame times and the frames received with their age.
const RECORDER = `
  const forced = arguments[0];
  const drawn = [];
  const costs = [];
  const frames = [];
  const received = [];
  const finish = (canvas) => {
    const gl = canvas.classList.contains("liquid-vinyl") ? canvas.getContext("webgl2") : null;
    if (gl) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    else canvas.getContext("2d")?.getImageData(0, 0, 1, 1);
  };
  window.__corvalaneSceneBench = {
    drawn(canvas, began, frameTime) {
      if (forced) finish(canvas);
      drawn.push(frameTime);
      costs.push(performance.now() - began);
    },
  };
  const deliver = window.__corvalaneEvent;
  window.__corvalaneEvent = (event, payload) => {
    if (event === "corvalane-visual-frame") received.push([payload.sentAt, Date.now() - payload.sentAt]);
    deliver(event, payload);
  };
  let running = true;
  requestAnimationFrame(function tick(time) {
    frames.push(time);
    if (running) requestAnimationFrame(tick);
  });
  const from = Date.now();
  window.__benchStop = () => {
    running = false;
    delete window.__corvalaneSceneBench;
    window.__corvalaneEvent = deliver;
    return { drawn, costs, frames, received, span: [from, Date.now()] };
  };`;

// Projector page code: a bare canvas over the whole window, filled each frame, the scenes
// held; with forced, every fill is finished by a read-back.
const FLOOR = (seconds) => `
  const forced = arguments[0];
  window.__corvalaneSceneBench = { hold: true, drawn() {} };
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:fixed;inset:0;width:100%;height:100%;z-index:10";
  document.body.append(canvas);
  canvas.width = canvas.clientWidth;
  canvas.height = canvas.clientHeight;
  const g = canvas.getContext("2d");
  const frames = [];
  const costs = [];
  await new Promise((done) => requestAnimationFrame(function tick(time) {
    const began = performance.now();
    g.fillStyle = frames.length % 2 ? "#101018" : "#181010";
    g.fillRect(0, 0, canvas.width, canvas.height);
    if (forced) g.getImageData(0, 0, 1, 1);
    costs.push(performance.now() - began);
    frames.push(time);
    if (time - frames[0] < ${seconds * 1000}) requestAnimationFrame(tick);
    else done();
  }));
  canvas.remove();
  delete window.__corvalaneSceneBench;
  return { frames, costs };`;

// Console page code: counts the frames it sends (their sentAt) from now on.
const SENDER = `
  const sent = [];
  const send = window.fetch;
  window.fetch = (url, init) => {
    if (String(url).includes("emit_to") && init?.body?.includes('"corvalane-visual-frame"')) {
      sent.push(JSON.parse(init.body).payload.sentAt);
    }
    return send(url, init);
  };
  window.__benchSent = () => { window.fetch = send; return sent; };`;

const intervals = (times) => times.slice(1).map((t, i) => t - times[i]);
const perSecond = (times) =>
  times.length < 2
    ? 0
    : ((times.length - 1) * 1000) / (times[times.length - 1] - times[0]);
const cell = (value, digits = 1) =>
  (Number.isFinite(value) ? value.toFixed(digits) : "—").padStart(7);

const stopWm = await startWindowManager();
let session;
let failed = false;
try {
  session = await openProjectorSession({ seconds: 600 });
  session.keys("s");
  await waitFor(
    () => session.inConsole(CONSOLE_STATE),
    (s) => s.playingA,
  );
  await sleep(1000);

  const measure = async (forced) => {
    await session.inProjector(
      `(function () { ${RECORDER} }).call(null, ${forced})`,
    );
    await sleep(SECONDS * 1000);
    return session.inProjector("return window.__benchStop();");
  };
  const rows = [];
  const loads = [];
  let allSent = [];
  let allReceived = [];
  const spans = [];
  await session.inConsole(SENDER);
  if (process.env.BENCH_NO_HUE_ROTATION === "1") {
    await session.inProjector(`
      const style = document.createElement("style");
      style.textContent = ".visual-stage canvas { filter: none !important; }";
      document.head.append(style);`);
  }
  for (let i = 0; i < SCENES.length; i++) {
    const [kind, name, spectrum] = SCENES[i];
    if (i > 0) session.keys("shift+bracketright");
    const state = await waitFor(
      () => session.inConsole(CONSOLE_STATE),
      (s) => s.scene === kind,
    );
    if (state.scene !== kind)
      throw new Error(`the console did not step to ${kind}`);
    if (ONLY && !ONLY.includes(kind)) continue;
    await sleep(1500);
    const plain = await measure(false);
    const forced = await measure(true);
    loads.push(os.loadavg()[0]);
    allReceived = allReceived.concat(plain.received, forced.received);
    spans.push(plain.span, forced.span);
    rows.push({
      name,
      spectrum,
      drawn: perSecond(plain.drawn),
      interval: intervals(plain.frames),
      cost: forced.costs,
      ages: plain.received.map(([, age]) => age),
    });
  }
  // The floor: a bare full-size canvas.
  await session.inProjector("return true;");
  const floorPlain = await session.inProjector(
    `return (async function () { ${FLOOR(SECONDS)} }).call(null, false);`,
  );
  const floorForced = await session.inProjector(
    `return (async function () { ${FLOOR(SECONDS)} }).call(null, true);`,
  );
  allSent = await session.inConsole("return window.__benchSent();");

  // Frames lost: sent while the projector recorded (short of the span's end, where a
  // frame may still be on its way), never received.
  const receivedAt = new Set(allReceived.map(([sentAt]) => sentAt));
  const ages0 = allReceived.map(([, age]) => age);
  const inFlight = Math.max(IN_FLIGHT_MS, ...ages0.map((age) => age + 100));
  const windowSent = allSent.filter((t) =>
    spans.some(([from, to]) => t >= from && t <= to - inFlight),
  );
  const lost = windowSent.filter((t) => !receivedAt.has(t));
  const ages = allReceived.map(([, age]) => age);

  console.log(
    `Projector 1920 × 1080 full screen under openbox, software rendering, the 120 BPM loop ` +
      `playing; ${SECONDS} s per scene and pass; load average ${quantile(loads, 0.5).toFixed(1)} ` +
      `(median over the scenes) on ${os.cpus().length} cores`,
  );
  console.log("");
  console.log(
    "| scene | drawn/s | frame interval p50 ms | p95 ms | draw cost p50 ms | p95 ms | frame age p50 ms | p95 ms |",
  );
  console.log("|---|--:|--:|--:|--:|--:|--:|--:|");
  const goals = [];
  const floorRate = perSecond(floorPlain.frames);
  for (const row of rows) {
    console.log(
      `| ${row.name} |${cell(row.drawn)} |${cell(quantile(row.interval, 0.5))} |${cell(quantile(row.interval, 0.95))} |` +
        `${cell(quantile(row.cost, 0.5))} |${cell(quantile(row.cost, 0.95))} |${cell(quantile(row.ages, 0.5), 0)} |${cell(quantile(row.ages, 0.95), 0)} |`,
    );
    const full = row.spectrum ? SPECTRUM_GOAL : CANVAS_GOAL;
    const goal = Math.min(full, (full / FULL_RATE) * floorRate);
    goals.push([
      `visuals: ${row.name} drawn frames/s`,
      row.drawn.toFixed(1),
      `>= ${goal.toFixed(1)} (${full}, or ${full}/${FULL_RATE} of the bare canvas's ${floorRate.toFixed(1)}/s)`,
      row.drawn >= goal,
    ]);
  }
  console.log(
    `| bare full-size canvas (floor) |${cell(perSecond(floorPlain.frames))} |${cell(quantile(intervals(floorPlain.frames), 0.5))} |` +
      `${cell(quantile(intervals(floorPlain.frames), 0.95))} |${cell(quantile(floorForced.costs, 0.5))} |${cell(quantile(floorForced.costs, 0.95))} | | |`,
  );
  console.log("");
  console.log(
    `Frames: ${windowSent.length} sent while recording, ${windowSent.length - lost.length} received, ${lost.length} lost ` +
      `(${allSent.length} sent in all); age p50 ${quantile(ages, 0.5).toFixed(0)} ms, p95 ${quantile(ages, 0.95).toFixed(0)} ms, max ${Math.max(...ages).toFixed(0)} ms`,
  );
  goals.push([
    "visuals: frames lost",
    String(lost.length),
    `0 (frames younger than ${inFlight.toFixed(0)} ms at a pass's end are on their way)`,
    lost.length === 0,
  ]);
  const met = reportGoals(goals);
  failed = !met;
} finally {
  await session?.run.stop();
  await stopWm();
}
process.exit(failed ? 1 : 0);
