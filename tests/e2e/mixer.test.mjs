// The mixer in the real application: two decks play generated tracks into it, the
// effect keys switch an effect on from the keyboard (through the native key monitor),
// and the crossfader keys move the gains. Screenshots in build/e2e/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  repo,
  sleep,
  startConsole,
  tempFolder,
  waitFor,
  xdotool,
} from "./harness.mjs";
import { addToneTrack, loadOnDeck } from "./tone.mjs";

const CRATE = "Tones";
const TRACKS = { A: "Low Tone.wav", B: "High Tone.wav" };
let run;

before(async () => {
  const home = tempFolder("home");
  addToneTrack(home, CRATE, TRACKS.A, { seconds: 60, frequency: 220 });
  addToneTrack(home, CRATE, TRACKS.B, { seconds: 60, frequency: 330 });
  run = await startConsole({ home });
});
after(async () => run.stop());

const mixer = () =>
  inPage(
    run.driver,
    `const probe = window.__corvalaneMixer;
     const decks = window.__corvalaneDecks;
     return {
       playing: [decks.A.published()?.playing, decks.B.published()?.playing],
       active: probe.active(),
       gains: probe.gains(),
       level: probe.level(),
       target: document.querySelector(".fx-toggle b").textContent,
       pads: [...document.querySelectorAll(".fx-pads button")].map((b) => b.className + (b.querySelector("small")?.textContent ?? "")),
       tags: [...document.querySelectorAll(".deck-fx")].map((tag) => tag.textContent),
     };`,
  ).then((answer) => {
    assert.equal(answer.error, undefined, answer.error);
    return answer.value;
  });

/** Reads the mixer until `accept` takes the reading, at most 60 × 100 ms. */
const mixed = (accept) => waitFor(mixer, accept, 60);

test("two playing decks reach the mix; Tab and Shift+2 put the echo on both decks", async () => {
  for (const deck of ["A", "B"]) {
    const loaded = await inPage(
      run.driver,
      loadOnDeck(deck, CRATE, TRACKS[deck]),
    );
    assert.equal(loaded.error, undefined, loaded.error);
  }
  focusMainWindow();
  xdotool("key", "s");
  xdotool("key", "l");
  let seen = await mixed((m) => m.playing[0] && m.playing[1]);
  assert.deepEqual(seen.playing, [true, true]);
  seen = await mixed((m) => m.level > 0.05);
  assert.ok(seen.level > 0.05, `the mix is heard: ${seen.level}`);
  // The crossfader starts in the middle: both decks at √½.
  assert.ok(Math.abs(seen.gains.a - Math.SQRT1_2) < 1e-6);
  assert.ok(Math.abs(seen.gains.b - Math.SQRT1_2) < 1e-6);
  assert.deepEqual(seen.active, { A: [], B: [] });

  // Tab is a page key; the digits come through the native key monitor.
  xdotool("key", "Tab", "Tab", "Tab");
  // The two roads are not ordered: the native digit may overtake the page's last Tab.
  seen = await mixed((m) => m.target === "A + B");
  assert.equal(seen.target, "A + B");
  xdotool("key", "shift+2");
  seen = await mixed((m) => m.active.B.length > 0);
  assert.equal(seen.target, "A + B");
  assert.deepEqual(seen.active, { A: ["echo"], B: ["echo"] });
  assert.deepEqual(seen.pads, ["", "activeON", "", ""]);
  assert.deepEqual(seen.tags, ["FX · ECHO", "FX · ECHO"]);
  await sleep(500);

  const shots = path.join(repo, "build/e2e");
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    path.join(shots, "mixer-fx.png"),
    await run.driver.takeScreenshot(),
    "base64",
  );

  // Shift+← cuts to deck A alone; Escape turns the effects off on both decks.
  xdotool("key", "shift+Left");
  seen = await mixed((m) => m.gains.b === 0);
  assert.deepEqual(seen.gains, { a: 1, b: 0 });
  xdotool("key", "Escape");
  seen = await mixed((m) => m.active.A.length === 0);
  assert.deepEqual(seen.active, { A: [], B: [] });
  assert.equal(seen.target, "Off");
});
