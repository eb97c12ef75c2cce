// Two generated tracks analysed by the real application and mixed: classic house, whose
// off-beat bass and hats must not pull its grid off the kick, on deck A, and a straight
// drum loop at another tempo on deck B. Synced to A, B's kicks fall on A's kicks, shown
// in a screenshot of the scopes (CORVALANE_SHOTS, build/e2e unless told: kick-sync.png).
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  pollPage,
  repo,
  screenshot,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "./harness.mjs";
import { addDrumTrack, addHouseTrack } from "./drums.mjs";
import { loadOnDeck } from "./tone.mjs";

const SHOTS = process.env.CORVALANE_SHOTS ?? path.join(repo, "build/e2e");
const CRATE = "Sync";
const TRACKS = {
  A: { file: "Offbeat House.wav", bpm: 124 },
  B: { file: "Straight.wav", bpm: 128 },
};

let run;
before(async () => {
  const home = tempFolder("home");
  addHouseTrack(home, CRATE, TRACKS.A.file, { seconds: 60, bpm: TRACKS.A.bpm });
  addDrumTrack(home, CRATE, TRACKS.B.file, { seconds: 60, bpm: TRACKS.B.bpm });
  run = await startConsole({ home });
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => run.stop());

const snapshots = () =>
  inPage(
    run.driver,
    `const d = window.__corvalaneDecks;
     return { A: d.A.snapshot(), B: d.B.snapshot() };`,
  ).then((answer) => answer.value);

/** Seconds from `t` to the nearest multiple of `step`. */
const offBy = (t, step) => Math.abs(t - step * Math.round(t / step));

test("synced to an off-beat house track, a straight drum loop's kicks land on its kicks", async () => {
  for (const deck of ["A", "B"]) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, TRACKS[deck].file));
    assert.equal(loaded.error, undefined, loaded.error);
  }
  // Both tracks start with a kick on bar one at 0 s.
  const grids = await pollPage(
    run.driver,
    `const d = window.__corvalaneDecks;
     const ready = ["A", "B"].every((id) => d[id].state().status.startsWith("METER LINE · BAR"));
     return ready && { A: d.A.snapshot().analysis, B: d.B.snapshot().analysis };`,
    "the native grids of both decks",
    {
      timeoutMs: 90000,
      explain: async () =>
        JSON.stringify(
          (
            await inPage(
              run.driver,
              `const d = window.__corvalaneDecks; return [d.A.state().status, d.B.state().status];`,
            )
          ).value,
        ),
    },
  );
  for (const deck of ["A", "B"]) {
    const { bpm, downbeat } = grids[deck];
    assert.equal(bpm, TRACKS[deck].bpm, `deck ${deck}`);
    assert.ok(offBy(downbeat, 240 / bpm) < 0.02, `deck ${deck}'s first downbeat ${downbeat} s is off a bar`);
  }

  focusMainWindow();
  xdotool("key", "s"); // deck A plays
  await pollPage(run.driver, `return window.__corvalaneDecks.A.snapshot().playing;`, "deck A playing");
  await sleep(700);
  xdotool("key", "l"); // deck B plays
  await pollPage(run.driver, `return window.__corvalaneDecks.B.snapshot().playing;`, "deck B playing");
  await sleep(500);
  xdotool("key", "shift+semicolon"); // B syncs to A
  await pollPage(run.driver, `return window.__corvalaneDecks.B.snapshot().synced;`, "deck B synced");
  await sleep(1500); // past the restart that lines the bars up
  const now = await snapshots();
  const clock = Math.max(now.A.clock, now.B.clock);
  // Where each deck is in its own kick pattern (kicks every beat from 0 s).
  const kickPhase = (s, bpm) => {
    const position = s.time + (clock - s.clock) * s.rate;
    return (((position * bpm) / 60) % 1 + 1) % 1;
  };
  const apart = ((kickPhase(now.A, TRACKS.A.bpm) - kickPhase(now.B, TRACKS.B.bpm) + 1.5) % 1) - 0.5;
  const apartMs = Math.abs(apart) * (60000 / TRACKS.A.bpm);
  assert.ok(now.A.playing && now.B.playing, "both decks play");
  assert.ok(Math.abs(now.B.rate - TRACKS.A.bpm / TRACKS.B.bpm) < 1e-9, `rate ${now.B.rate}`);

  await inPage(run.driver, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  screenshot(path.join(SHOTS, "kick-sync.png"));
  const model = (s) => `time ${s.time.toFixed(4)} at clock ${s.clock.toFixed(4)}, rate ${s.rate}`;
  console.log(`# the decks' kicks are ${apartMs.toFixed(1)} ms apart`);
  assert.ok(
    apartMs < 20,
    `the decks' kicks are ${apartMs.toFixed(1)} ms apart (A: ${model(now.A)}; B: ${model(now.B)})`,
  );
});
