// The thirteen scenes in the real application, full screen at 1920 × 1080 under openbox:
// each stepped with Shift+] in the console, shot three times with deck A stopped and three
// times with its 120 BPM drum loop playing; every scene draws and reacts to the music.
// Shots, the montage and the statistics table go to build/e2e/projector/.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { repo, sleep, waitFor } from "../harness.mjs";
import {
  captureScreen,
  drawnShare,
  lumaSamples,
  mean,
  meanChange,
  readPpm,
} from "./screen.mjs";
import {
  ACTIVE_SCENE,
  CONSOLE_STATE,
  openProjectorSession,
  setPlaying,
  startWindowManager,
} from "./session.mjs";

const SCENES = [
  ["ridgeline", "Ridgeline", "ridgeline"],
  ["dots", "Dot Field", "dot-field"],
  ["orbits", "Orbits", "orbits"],
  ["flow", "Flow", "flow"],
  ["type", "Type", "kinetic-type"],
  ["halftone", "Halftone Sun", "halftone-sun"],
  ["liquid", "Liquid Vinyl", "liquid-vinyl"],
  ["memory", "Memory Tunnel", "memory-tunnel"],
  ["origami", "4D Origami", "fourth-origami"],
  ["creature", "Rhythm Creature", "rhythm-creature"],
  ["kaleidoscope", "Infinite Kaleidoscope", "infinite-kaleidoscope"],
  ["atlas", "Afterimage Dancer", "afterimage-dancer"],
  ["wavetable", "Neon Dino Runner", "neon-dino-runner"],
];
/**
 * Scenes whose reaction is the kick's, which fades within a beat (to half in 0.125 s): their
 * playing shots are held on a kick, since one late in the beat hardly differs from silence.
 */
const KICK_DRIVEN = ["halftone"];
const out = path.join(repo, "build/e2e/projector");
/** The cross-fade (0.8 s) and a little more. */
const SETTLE_MS = 1200;

let stopWm;
let session;

before(async () => {
  mkdirSync(out, { recursive: true });
  stopWm = await startWindowManager();
  session = await openProjectorSession();
  // The projector keeps the latest frame's state, counts each scene's drawn frames and
  // keeps a scene clock (the paced scenes' own: at most 0.05 s a drawn frame), at which
  // a shot can hold the scene still.
  await session.inProjector(`
    window.__drawnFrames = {};
    window.__sceneClock = 0;
    let last = null;
    let lastCanvas = null;
    window.__corvalaneSceneBench = {
      hold: false,
      drawn(canvas, began, frameTime) {
        const name = canvas.className.replace(" active", "");
        window.__drawnFrames[name] = (window.__drawnFrames[name] ?? 0) + 1;
        if (canvas !== lastCanvas) last = null;
        lastCanvas = canvas;
        window.__sceneClock += last === null ? 0 : Math.min(0.05, (frameTime - last) / 1000);
        last = frameTime;
        // A shot held on a kick waits for the frame the scenes take as an onset: the bass
        // band (bins 1 to 7) risen by more than 0.04 since the last drawn frame.
        let onKick = false;
        if (window.__holdOnKick && window.__lastFrame) {
          const bytes = atob(window.__lastFrame.spectrum);
          let bass = 0;
          for (let i = 1; i < 8; i++) bass += bytes.charCodeAt(i) / (7 * 255);
          onKick = window.__lastBass !== undefined && bass - window.__lastBass > 0.04;
          window.__lastBass = bass;
        }
        if (
          window.__holdAt !== undefined &&
          window.__sceneClock >= window.__holdAt &&
          (!window.__holdOnKick || onKick || window.__sceneClock >= window.__holdAt + 2)
        ) {
          this.hold = true;
          window.__holdAt = undefined;
          window.__held();
        }
      },
    };
    const deliver = window.__corvalaneEvent;
    window.__corvalaneEvent = (event, payload) => {
      if (event === "corvalane-visual-frame") window.__lastFrame = payload;
      deliver(event, payload);
    };`);
});

after(async () => {
  // What the application and the driver printed, for a failed run.
  if (session)
    writeFileSync(path.join(out, "application.log"), session.run.log());
  await session?.run.stop();
  await stopWm?.();
});

const consoleState = () => session.inConsole(CONSOLE_STATE);

/**
 * Waits out the cross-fade and two seconds of the scene's own clock: paced scenes advance
 * theirs by at most 0.05 s a drawn frame, so on a busy machine it runs behind the wall clock
 * (Afterimage Dancer, for one, blends its first pose in over its first two seconds).
 */
async function settle(canvasClass) {
  const drawn = () =>
    session.inProjector(
      `return Object.entries(window.__drawnFrames).find(([name]) => name.endsWith(${JSON.stringify(canvasClass)}))?.[1] ?? 0;`,
    );
  const from = await drawn();
  await sleep(SETTLE_MS);
  await waitFor(drawn, (count) => count - from >= 60, 300);
}
const activeScene = () => session.inProjector(ACTIVE_SCENE);

/**
 * Three shots a second of the scene's clock apart (two beats of the loop, so that the
 * beat-driven scenes are caught at one phase), each with the scene held still from the
 * frame that reached its time (with `onKick`, the first kick from then on, or two seconds
 * later without one) until the shot is taken: their luma samples, drawn shares and files.
 * On a busy machine the scene's clock runs behind the wall clock.
 */
async function threeShots(name, onKick = false) {
  const shots = [];
  const from = await session.inProjector(
    `window.__holdOnKick = ${onKick}; window.__lastBass = undefined; return window.__sceneClock;`,
  );
  for (let k = 0; k < 3; k++) {
    await session.inProjector(`
      return new Promise((done) => {
        window.__holdAt = ${from + k};
        // The held frame reaches the screen with a later rendering update: the shot
        // waits two more, or it may catch the frame before.
        window.__held = () =>
          requestAnimationFrame(() => requestAnimationFrame(() => done()));
      });`);
    const file = captureScreen(path.join(out, `${name}-${k}.ppm`));
    await session.inProjector("window.__corvalaneSceneBench.hold = false;");
    const image = readPpm(file);
    assert.deepEqual([image.width, image.height], [1920, 1080]);
    shots.push({ file, luma: lumaSamples(image), drawn: drawnShare(image) });
  }
  return shots;
}

const spread = (values) => Math.max(...values) - Math.min(...values);
const fixed = (value) => value.toFixed(4);

test("each scene, stepped with Shift+], draws and reacts to the music", async () => {
  const rows = [];
  const failures = [];
  for (let i = 0; i < SCENES.length; i++) {
    const [kind, name, canvasClass] = SCENES[i];
    if (i > 0) session.keys("shift+bracketright");
    const seen = await waitFor(
      async () => [(await consoleState()).scene, await activeScene()],
      ([scene, active]) =>
        scene === kind && active?.endsWith(`${canvasClass} active`),
    );
    assert.equal(seen[0], kind, "the selector follows the keys");
    assert.match(
      seen[1],
      new RegExp(`${canvasClass} active$`),
      "the projector shows the scene",
    );

    await setPlaying(session, "A", false);
    await settle(canvasClass);
    const silent = await threeShots(`${kind}-silent`);
    await setPlaying(session, "A", true);
    await sleep(1500);
    const playing = await threeShots(
      `${kind}-playing`,
      KICK_DRIVEN.includes(kind),
    );
    await setPlaying(session, "A", false);

    const luma = (shots) => shots.map((shot) => mean(shot.luma));
    const changes = (shots) =>
      [1, 2].map((k) => meanChange(shots[k - 1].luma, shots[k].luma));
    const row = {
      kind,
      name,
      silentLuma: luma(silent),
      playingLuma: luma(playing),
      silentChange: changes(silent),
      playingChange: changes(playing),
      drawn: Math.min(...[...silent, ...playing].map((shot) => shot.drawn)),
      shot: playing[0].file,
    };
    // Judged shot by shot, so that one shot caught on the music's peak is enough.
    const silentMean = mean(row.silentLuma);
    row.lumaReacts = row.playingLuma.some(
      (value) => Math.abs(value - silentMean) > 3 * spread(row.silentLuma),
    );
    row.changeReacts =
      Math.abs(mean(row.playingChange) - mean(row.silentChange)) >
      3 * spread(row.silentChange);
    rows.push(row);
    if (row.drawn < 0.002) failures.push(`${name} shows only the background`);
    // The runner follows the tempo, not the sound: its check is the cactus period (runner.e2e.mjs).
    if (kind !== "wavetable" && !row.lumaReacts && !row.changeReacts) {
      failures.push(`${name} does not react to the music`);
    }
  }

  const table = [
    "| scene | luma silent (3 shots) | luma playing | change silent | change playing | drawn | reacts by |",
    "|---|---|---|---|---|---|---|",
    ...rows.map(
      (row) =>
        `| ${row.name} | ${row.silentLuma.map(fixed).join(" ")} | ${row.playingLuma.map(fixed).join(" ")} | ` +
        `${row.silentChange.map(fixed).join(" ")} | ${row.playingChange.map(fixed).join(" ")} | ` +
        `${(100 * row.drawn).toFixed(1)} % | ${[row.lumaReacts && "luma", row.changeReacts && "change"].filter(Boolean).join(", ") || "—"} |`,
    ),
  ].join("\n");
  writeFileSync(path.join(out, "statistics.md"), `${table}\n`);
  console.log(table);

  const montageArgs = [
    "-pointsize",
    "22",
    "-fill",
    "white",
    "-background",
    "#202020",
  ];
  for (const row of rows) montageArgs.push("-label", row.name, row.shot);
  execFileSync("montage", [
    ...montageArgs,
    "-tile",
    "4x",
    "-geometry",
    "480x270+6+6",
    path.join(out, "montage.png"),
  ]);
  assert.deepEqual(failures, []);

  // One more step returns to the first scene.
  session.keys("shift+bracketright");
  const back = await waitFor(consoleState, (s) => s.scene === "ridgeline");
  assert.equal(back.scene, "ridgeline");
  assert.equal(
    await waitFor(activeScene, (c) => c.includes("ridgeline")),
    "modern-scene ridgeline active",
  );
  const frame = await session.inProjector("return window.__lastFrame;");
  assert.equal(frame.title, "Song", "Type shows SONG");
  assert.equal(frame.bpm, 120);
});
