// A deck's beat moves from the keyboard in the real application: two generated tracks on
// the decks with known grids, keys sent with xdotool through the native key monitor, and
// the scope scrolling in two screenshots of the window a second apart.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  repo,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "./harness.mjs";
import { withGrid } from "./grids.mjs";
import { addToneTrack, loadOnDeck } from "./tone.mjs";

const CRATE = "Moves";
const shots = path.join(repo, "build/e2e");
let run;

const snapshots = () =>
  inPage(
    run.driver,
    `const d = window.__corvalaneDecks;
     return { A: d.A.snapshot(), B: d.B.snapshot() };`,
  ).then((answer) => answer.value);

/** Reads the snapshots until `test` holds (at most 2 s). */
async function until(test, what) {
  for (let i = 0; i < 40; i++) {
    const now = await snapshots();
    if (test(now)) return now;
    await sleep(50);
  }
  assert.fail(`timed out waiting until ${what}: ${JSON.stringify(await snapshots())}`);
}

/** How far into its bar a deck is at audio time `clock`, in seconds of its own track. */
function intoBar(snapshot, clock) {
  const position = snapshot.time + (clock - snapshot.clock) * snapshot.rate;
  const bar = 240 / snapshot.analysis.bpm;
  return (((position - snapshot.analysis.downbeat) % bar) + bar) % bar;
}

before(async () => {
  const home = tempFolder("home");
  addToneTrack(home, CRATE, "Left.wav", { seconds: 90, frequency: 110 });
  addToneTrack(home, CRATE, "Right.wav", { seconds: 90, frequency: 220 });
  run = await startConsole({ home });
  for (const [deck, track] of [
    ["A", "Left.wav"],
    ["B", "Right.wav"],
  ]) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, track));
    assert.equal(loaded.error, undefined, loaded.error);
  }
  await inPage(run.driver, withGrid("A", 120, 0.25));
  await inPage(run.driver, withGrid("B", 126, 0.4));
});
after(async () => run.stop());

test("W engages a loop, R doubles it, F jumps it, Shift+A syncs A to a playing B", async () => {
  focusMainWindow();
  xdotool("key", "l"); // deck B plays
  xdotool("key", "s"); // deck A plays
  await until((s) => s.A.playing && s.B.playing, "both decks play");

  xdotool("key", "w");
  let now = await until((s) => s.A.loop, "a loop is engaged");
  const start = now.A.loop.start;
  assert.ok(Math.abs(now.A.loop.end - start - 2) < 1e-9, "a bar at 120 BPM");
  assert.ok(Math.abs((start - 0.25) / 0.5 - Math.round((start - 0.25) / 0.5)) < 1e-9, "on a beat");

  xdotool("key", "r");
  now = await until((s) => s.A.loop?.end - s.A.loop?.start > 3, "the loop doubles");
  assert.ok(Math.abs(now.A.loop.end - start - 4) < 1e-9);

  xdotool("key", "f");
  now = await until((s) => s.A.loop?.start > start + 1, "the loop jumps");
  assert.ok(Math.abs(now.A.loop.start - (start + 2)) < 1e-9, "one bar on");
  assert.ok(now.A.time >= now.A.loop.start && now.A.time < now.A.loop.end);

  xdotool("key", "w");
  await until((s) => !s.A.loop, "the loop is released");

  xdotool("key", "shift+a");
  now = await until((s) => s.A.synced, "deck A is synced");
  assert.ok(Math.abs(now.A.rate - 126 / 120) < 1e-9, `rate ${now.A.rate}`);
  assert.equal(now.A.playing, true, "Shift+A syncs; it does not cue");
  await sleep(300); // the restart lands 75 ms after the key
  now = await snapshots();
  const clock = Math.max(now.A.clock, now.B.clock);
  const phaseA = intoBar(now.A, clock) / (240 / 120);
  const phaseB = intoBar(now.B, clock) / (240 / 126);
  const apart = Math.abs(((phaseA - phaseB + 1.5) % 1) - 0.5) * (240 / 126);
  assert.ok(apart < 0.001, `bars ${(apart * 1000).toFixed(3)} ms apart`);
});

test("the scope scrolls: two screenshots a second apart differ in the scope", async () => {
  mkdirSync(shots, { recursive: true });
  const rows = await inPage(
    run.driver,
    `return [...document.querySelectorAll(".scope-row .scope-wave")].map((wave) => {
       const box = wave.getBoundingClientRect();
       return { x: box.x, y: box.y, width: box.width, height: box.height,
                tiles: wave.querySelectorAll("canvas").length,
                bars: wave.querySelector("canvas")?.dataset.grid === "bars" };
     });`,
  );
  assert.equal(rows.value.length, 2);
  for (const row of rows.value) {
    assert.ok(row.tiles > 0, "tiles drawn");
    assert.ok(row.bars, "bar notches shown");
  }
  const shot = (name) => {
    const file = path.join(shots, name);
    execFileSync("import", ["-window", "root", file]);
    return file;
  };
  const first = shot("scope-1.png");
  await sleep(1000);
  const second = shot("scope-2.png");
  // The scope rows' pixels differ between the two (the page's CSS pixels are the screen's).
  const { x, y, width } = rows.value[0];
  const bottom = rows.value[1].y + rows.value[1].height;
  const crop = (file) =>
    execFileSync("convert", [
      file,
      "-crop",
      `${Math.round(width)}x${Math.round(bottom - y)}+${Math.round(x)}+${Math.round(y)}`,
      "rgb:-",
    ]);
  const [a, b] = [crop(first), crop(second)];
  let changed = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) changed++;
  assert.ok(changed > a.length / 100, `${changed} of ${a.length} bytes changed`);
  assert.ok(readFileSync(first).length > 0);
});
