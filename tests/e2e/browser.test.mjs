// The library browser in the real application: crates of generated drum tracks listed from
// disk, a crate made by hand picked up by the change stamp, a track sent to deck A with the
// "1" key, and a crate analysed at once.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  pollPage,
  repo,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "./harness.mjs";
import { addDrumTrack } from "./drums.mjs";

const SHOTS = process.env.CORVALANE_SHOTS ?? path.join(repo, "build/e2e");
const CRATES = {
  Warmup: [
    ["Deep Crew - Warm Up.wav", 122],
    ["Roller.wav", 126],
  ],
  "Peak Hour": [
    ["Peak - Time.wav", 128.5],
    ["Fast.wav", 174],
  ],
};

let run;
before(async () => {
  const home = tempFolder("home");
  for (const [crate, tracks] of Object.entries(CRATES)) {
    for (const [track, bpm] of tracks) addDrumTrack(home, crate, track, { seconds: 30, bpm });
  }
  run = await startConsole({ home });
  mkdirSync(SHOTS, { recursive: true });
});
after(async () => run.stop());

async function screenshot(name) {
  // The snapshot shows the last painted frame: let the page paint what it holds now.
  await inPage(
    run.driver,
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
  );
  const file = path.join(SHOTS, name);
  writeFileSync(file, await run.driver.takeScreenshot(), "base64");
  return file;
}

/** Polls `body` (page code returning a value) until it returns something truthy. */
const waitInPage = (body, what, timeoutMs) =>
  pollPage(run.driver, body, what, { timeoutMs });

const tabs = `return [...document.querySelectorAll(".crate-tabs button")].map((b) => b.dataset.crate);`;
const click = (selector) =>
  inPage(run.driver, `document.querySelector(${JSON.stringify(selector)}).click();`);

test("the library lists both crates, and a crate made on disk appears within one poll", async (t) => {
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
  const listed = await waitInPage(
    `const names = (() => { ${tabs} })(); return names.length === 2 && names;`,
    "the crate tabs",
  );
  assert.deepEqual(listed, ["Peak Hour", "Warmup"]);
  await click('.crate-tabs button[data-crate="Warmup"]');
  await waitInPage(
    `return document.querySelectorAll(".crate-list > button[data-track]").length === 2;`,
    "the rows of Warmup",
  );
  const active = await inPage(
    run.driver,
    `return document.querySelector(".crate-tabs .active")?.dataset.crate;`,
  );
  assert.equal(active.value, "Warmup");
  t.diagnostic(`screenshot ${await screenshot("browser-crates.png")}`);

  const made = Date.now();
  addDrumTrack(run.home, "Hand Made", "Loop.wav", { seconds: 4, bpm: 120 });
  await waitInPage(
    `return (() => { ${tabs} })().includes("Hand Made");`,
    "the new crate",
    10000,
  );
  const elapsed = Date.now() - made;
  t.diagnostic(`the new crate was listed after ${elapsed} ms`);
  // One stamp poll every 5 s, and the listing it starts.
  assert.ok(elapsed <= 6000, `listed after ${elapsed} ms`);
});

test("the 1 key loads the selected track onto deck A, with the native grid's tempo", async (t) => {
  await click('.crate-tabs button[data-crate="Warmup"]');
  await click('.crate-list > button[data-track="Roller.wav"]');
  focusMainWindow();
  xdotool("key", "1");
  const deck = await waitInPage(
    `const state = window.__corvalaneDecks?.A?.state();
     const panel = document.querySelector(".deck.deck-a");
     return state?.status.startsWith("METER LINE · BAR") && {
       status: state.status,
       title: panel.querySelector("h2").textContent,
       bpm: panel.querySelector('input[aria-label="Deck BPM"]').value,
       engine: panel.querySelector(".rate-text").textContent,
     };`,
    "the native grid on deck A",
    60000,
  );
  assert.match(deck.status, /^METER LINE · BAR \d+$/);
  assert.deepEqual(
    { title: deck.title, bpm: deck.bpm, engine: deck.engine },
    { title: "ROLLER", bpm: "126.0", engine: "METER LINE" },
  );
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "MIX").click();`,
  );
  await sleep(500);
  t.diagnostic(`screenshot ${await screenshot("browser-loaded.png")}`);
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
});

test("batch analysis fills in the BPM and key columns", async (t) => {
  await click('.crate-tabs button[data-crate="Peak Hour"]');
  await waitInPage(
    `const button = document.querySelector(".batch-analyze"); return button && !button.disabled;`,
    "the batch button",
  );
  await click(".batch-analyze");
  const rows = await waitInPage(
    `const rows = [...document.querySelectorAll(".crate-list > button[data-track]")].map((row) => ({
       track: row.dataset.track,
       key: row.querySelector(".track-key")?.textContent ?? null,
       bpm: row.querySelector(".track-meta span")?.textContent,
     }));
     const idle = document.querySelector(".batch-analyze").textContent === "ANALYZE BPM + KEY";
     return idle && rows.every((row) => row.key && !row.bpm.startsWith("—")) && rows;`,
    "the analysed rows",
    180000,
  );
  t.diagnostic(`screenshot ${await screenshot("browser-batch.png")}`);
  // Crate order: without an order file, by name.
  assert.deepEqual(rows, [
    { track: "Fast.wav", key: "8A", bpm: "174.0 BPM" },
    { track: "Peak - Time.wav", key: "8A", bpm: "128.5 BPM" },
  ]);
  const engines = await inPage(
    run.driver,
    `return ["Peak - Time.wav", "Fast.wav"].map((t) => localStorage.getItem("corvalane-track-bpm-engine:" + t));`,
  );
  assert.deepEqual(engines.value, ["METER_LINE", "METER_LINE"]);
});
