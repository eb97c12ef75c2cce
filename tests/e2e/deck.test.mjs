// A deck in the real application: a generated track loaded the way the library loads
// one, played from the keyboard, its snapshot following the audio clock.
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
  xdotool,
} from "./harness.mjs";
import { withGrid } from "./grids.mjs";
import { addToneTrack, loadOnDeck } from "./tone.mjs";

const CRATE = "Tones";
const TRACK = "Test Artist - Pure Tone [abcdef12].wav";
let run;

before(async () => {
  const home = tempFolder("home");
  addToneTrack(home, CRATE, TRACK, { seconds: 40 });
  run = await startConsole({ home });
});
after(async () => run.stop());

test("a loaded track shows on the deck panel by its display name", async () => {
  const loaded = await inPage(run.driver, loadOnDeck("A", CRATE, TRACK));
  assert.equal(loaded.error, undefined, loaded.error);
  // The status follows the analysis, which goes on after the track is in the deck.
  const { status: _analysis, ...state } = loaded.value;
  assert.deepEqual(state, {
    loaded: true,
    keylock: false, // nothing has played yet
    duration: 40,
  });
  const panel = await inPage(
    run.driver,
    `const deck = document.querySelector(".deck.deck-a");
     return { title: deck.querySelector("h2")?.textContent, empty: deck.classList.contains("empty"),
              remaining: deck.querySelector(".remaining")?.textContent };`,
  );
  assert.deepEqual(panel.value, {
    title: "TEST ARTIST - PURE TONE",
    empty: false,
    remaining: "−00:40",
  });
  const shots = path.join(repo, "build/e2e");
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    path.join(shots, "deck-loaded.png"),
    await run.driver.takeScreenshot(),
    "base64",
  );
});

test("Shift+Up twice then Shift+0 bring a 122 BPM deck back to exactly its own tempo", async () => {
  await inPage(run.driver, withGrid("A", 122, 0.1));
  const read = () =>
    inPage(
      run.driver,
      `const deck = document.querySelector(".deck.deck-a");
       return { rate: window.__corvalaneDecks.A.published().rate,
                rateText: deck.querySelector(".rate-text").textContent,
                syncActive: deck.classList.contains("sync-active"),
                syncLit: deck.querySelector(".sync-button").classList.contains("synced") };`,
    ).then((answer) => answer.value);
  const until = async (test, what) => {
    for (let i = 0; i < 100; i++) {
      const reading = await read();
      if (test(reading)) return reading;
      await sleep(50);
    }
    assert.fail(`timed out waiting for ${what}: ${JSON.stringify(await read())}`);
  };
  focusMainWindow();
  // Each step asks for the tempo shown after the last one, so wait for it to land. (On a
  // busy machine the key bridge may add a repeat of a press: the path is then longer.)
  const path = [];
  for (let step = 0; step < 2; step++) {
    const before = (await read()).rate;
    xdotool("key", "shift+Up");
    const after = await until((r) => r.rate > before, "a tempo step up");
    path.push(Math.round(after.rate * 1220) / 10);
  }
  assert.ok(path[1] > 122.1, `stepped through ${path} BPM`);
  xdotool("key", "shift+0");
  const reset = await until((r) => Math.abs(r.rate - 1) < 1e-6, "the track's own tempo");
  assert.deepEqual(reset, {
    rate: 1,
    rateText: "METER LINE",
    syncActive: false,
    syncLit: false,
  });
});

test("S plays through the keylock, and the snapshot advances by rate × elapsed", async () => {
  await inPage(run.driver, "window.__corvalaneDecks.A.setTempoFactor(1.1);");
  // The worklet's report of the first block that sounds shows the tone is playing.
  await inPage(
    run.driver,
    `window.__sounding = [];
     window.__corvalaneDecks.A.keylockPort().addEventListener("message", (event) => {
       if (event.data?.type === "sounding") window.__sounding.push(event.data);
     });`,
  );
  const read = () =>
    inPage(
      run.driver,
      `const deck = window.__corvalaneDecks.A;
       return { published: deck.published(), now: deck.snapshot(), page: performance.now(),
                state: deck.state(), sounding: window.__sounding.length };`,
    ).then((answer) => answer.value);
  const waitFor = async (test) => {
    for (let i = 0; i < 40; i++) {
      const reading = await read();
      if (test(reading)) return reading;
      await sleep(50);
    }
    return read();
  };
  focusMainWindow();
  xdotool("key", "s");
  const first = await waitFor((r) => r.published.playing && r.sounding > 0);
  assert.equal(first.published.playing, true);
  assert.equal(first.state.keylock, true);
  assert.equal(first.sounding, 1);
  assert.ok(Math.abs(first.published.rate - 1.1) < 1e-9);
  // The panel renders after the snapshot is published: give it a few frames.
  const playButtonActive = (active) =>
    inPage(
      run.driver,
      `for (let i = 0; i < 40; i++) {
         if (document.querySelector(".deck.deck-a .play-button").classList.contains("active") === ${active}) return ${active};
         await new Promise((r) => setTimeout(r, 50));
       }
       return ${!active};`,
    ).then((answer) => answer.value);
  assert.equal(await playButtonActive(true), true, "the play button is lit while playing");

  await sleep(1500);
  const later = await read();
  const audioElapsed = later.now.clock - first.now.clock;
  const pageElapsed = (later.page - first.page) / 1000;
  // The track advances by rate × elapsed audio time…
  assert.ok(
    Math.abs(later.now.time - first.now.time - 1.1 * audioElapsed) < 0.001,
    `${later.now.time - first.now.time} s of track in ${audioElapsed} s`,
  );
  // …the audio clock keeps the page's pace…
  assert.ok(
    Math.abs(audioElapsed - pageElapsed) < 0.1,
    `audio ${audioElapsed} s, page ${pageElapsed} s`,
  );
  // …and the published snapshot still predicts the position. On a quiet machine it is the
  // one published at the start; a loaded one may drop audio blocks, and the deck then
  // republishes at the same rate (the track's analysis may also land and republish the rest).
  const s1 = later.published;
  const motion = ({ rate, playing }) => ({ rate, playing });
  assert.deepEqual(motion(s1), motion(first.published));
  assert.ok(
    Math.abs(
      s1.time + (later.now.clock - s1.clock) * s1.rate - later.now.time,
    ) < 0.001,
  );

  xdotool("key", "s");
  const stopped = await waitFor((r) => !r.published.playing);
  assert.equal(stopped.published.playing, false);
  assert.equal(await playButtonActive(false), false, "the play button is dark once paused");
  const pausedAt = stopped.published.time;
  assert.ok(
    pausedAt > later.now.time && pausedAt < later.now.time + 1.1 * 2,
    `paused at ${pausedAt}`,
  );
});
