// Neon Dino Runner in the real application, full screen at 1920 × 1080 under openbox:
// it follows the tempo, not the sound. With the 120 BPM loop on deck A a cactus comes every
// 4 s; with a 150 BPM loop on deck B and the crossfader right, every 3.2 s. A run of its own:
// on a busy machine the runner's clock (at most 0.05 s a drawn frame) runs well behind the
// wall clock, and the shots need three cacti of it at each tempo.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { repo, sleep, waitFor } from "../harness.mjs";
import { loadOnDeck } from "../tone.mjs";
import { withGrid } from "../grids.mjs";
import { cactusEdges, cactusPeriod } from "./cacti.mjs";
import { captureScreen, readPpm } from "./screen.mjs";
import {
  ACTIVE_SCENE,
  CONSOLE_STATE,
  CRATE,
  openProjectorSession,
  setPlaying,
  startWindowManager,
  TRACK_B,
} from "./session.mjs";

const out = path.join(repo, "build/e2e/projector");
/** The cross-fade (0.8 s) and a little more. */
const SETTLE_MS = 1200;

let stopWm;
let session;

before(async () => {
  mkdirSync(out, { recursive: true });
  stopWm = await startWindowManager();
  session = await openProjectorSession();
  await session.inProjector(`
    const deliver = window.__corvalaneEvent;
    window.__corvalaneEvent = (event, payload) => {
      if (event === "corvalane-visual-frame") window.__lastFrame = payload;
      deliver(event, payload);
    };`);
});

after(async () => {
  if (session)
    writeFileSync(path.join(out, "runner-application.log"), session.run.log());
  await session?.run.stop();
  await stopWm?.();
});

/** One Shift+[ from the first scene wraps round to the last, the runner. */
async function goToRunner() {
  const scene = () => session.inConsole(CONSOLE_STATE).then((s) => s.scene);
  assert.equal(await scene(), "ridgeline");
  session.keys("shift+bracketleft");
  assert.equal(await waitFor(scene, (s) => s === "wavetable"), "wavetable");
  const active = await waitFor(
    () => session.inProjector(ACTIVE_SCENE),
    (c) => c?.endsWith("neon-dino-runner active"),
  );
  assert.match(active, /neon-dino-runner active$/);
}

const runnerFrames = () => session.inProjector("return window.__runnerFrames;");

/** The runner's clock at page time `at` (ms): at most 0.05 s a drawn frame. */
function gameClock(frames, at) {
  let clock = 0;
  for (let i = 1; i < frames.length && frames[i] <= at; i++) {
    clock += Math.min(0.05, (frames[i] - frames[i - 1]) / 1000);
  }
  return clock;
}

test("Neon Dino Runner follows the tempo: a cactus every 4 s at 120 BPM, every 3.2 s at 150", async () => {
  await goToRunner();
  await setPlaying(session, "A", true);
  // The game runs on its own clock, which advances at most 0.05 s a drawn frame: on a
  // machine too busy for 20 frames a second it runs slow. The shots are timed on that
  // clock (from the runner's drawn frames) as well as on the wall clock.
  const period = async (label) => {
    await sleep(SETTLE_MS);
    await session.inProjector(`
      window.__runnerFrames = [];
      window.__corvalaneSceneBench = { drawn(canvas, began, frameTime) { window.__runnerFrames.push(frameTime); } };`);
    const shots = [];
    const began = Date.now();
    // Shots 0.8 s apart until the game's clock covers three cacti or more, at most 100 s.
    for (let k = 0; Date.now() - began < 100000; k++) {
      await sleep(Math.max(0, began + k * 800 - Date.now()));
      const at = await session.inProjector("return performance.now();");
      const t = (Date.now() - began) / 1000;
      const image = readPpm(
        captureScreen(path.join(out, `runner-${label}.ppm`)),
      );
      shots.push({ at, t, edges: cactusEdges(image) });
      if (k % 5 === 4) {
        const frames = await session.inProjector(
          "return window.__runnerFrames.length;",
        );
        if (frames > 13.5 * 20 && gameClock(await runnerFrames(), at) >= 13.5)
          break;
      }
    }
    const frames = await runnerFrames();
    await session.inProjector("delete window.__corvalaneSceneBench;");
    const game = shots.map(({ at, edges }) => ({
      t: gameClock(frames, at),
      edges,
    }));
    const wallSeconds = shots.at(-1).t;
    return {
      wall: cactusPeriod(shots),
      game: cactusPeriod(game),
      clockRate: game.at(-1).t / wallSeconds,
    };
  };
  const atA = await period("120");
  assert.ok(
    Math.abs(atA.game.period - 4) < 0.3,
    `a cactus every ${atA.game.period} s at 120 BPM (${JSON.stringify(atA)})`,
  );

  await session.inConsole(loadOnDeck("B", CRATE, TRACK_B));
  await session.inConsole(withGrid("B", 150, 0));
  await setPlaying(session, "B", true);
  session.keys("shift+Right");
  const frame = await waitFor(
    () => session.inProjector("return window.__lastFrame;"),
    (f) => f?.bpm === 150,
  );
  assert.equal(
    frame.bpm,
    150,
    "the crossfader right makes deck B's tempo the scene's",
  );
  const atB = await period("150");
  assert.ok(
    Math.abs(atB.game.period - 3.2) < 0.3,
    `a cactus every ${atB.game.period} s at 150 BPM (${JSON.stringify(atB)})`,
  );
  // The wall clock's period is only meaningful when the game's clock kept up with it
  // (cacti are matched between shots assuming its scroll speed).
  const line = (bpm, { wall, game, clockRate }) =>
    `${bpm} BPM: a cactus every ${game.period.toFixed(2)} s of the game's clock ` +
    `(scroll ${game.speed.toFixed(0)} px/s); the game's clock ran at ${(100 * clockRate).toFixed(0)} % of real time` +
    (clockRate > 0.9
      ? `, a cactus every ${wall.period.toFixed(2)} s of the wall clock`
      : "");
  writeFileSync(
    path.join(out, "runner.md"),
    `${line(120, atA)}\n${line(150, atB)}\n`,
  );
});
