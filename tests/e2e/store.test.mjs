// A live set through full storage and damaged data, in the real application: storage is
// filled from page script, deck A plays from the keyboard, and the library, a load on
// deck B whose native cache entry was damaged before the start, a rename and the
// add-music menu with a damaged manifest must leave deck A playing and the console drawn.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  app,
  focusMainWindow,
  inPage,
  pollPage,
  pollUntil,
  repo,
  screenshot,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "./harness.mjs";
import { addDrumTrack } from "./drums.mjs";
import { addToneTrack, loadOnDeck } from "./tone.mjs";

const CRATE = "Set";
const PLAYING = "Alpha - Warm.wav";
const DAMAGED = "Beta - Damaged.wav";
const RENAMED = "Gamma - Rename.wav";
// The analysis version as the native side forms it, read from its header so a new grid
// version does not leave this check writing an entry under a key nobody reads.
const VERSION = (() => {
  const header = readFileSync(path.join(repo, "src", "beat_analysis", "analysis_version.hpp"), "utf8");
  const model = header.match(/kBeatModelId = "([0-9a-f]+)"/)[1];
  const grid = header.match(/kGridVersion = (\d+);/)[1];
  return `meter-line-small@${model}/grid-v${grid}`;
})();
const shots = path.join(repo, "build/e2e");
let run;
let cacheEntry;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/** Where the native side keeps the analysis of `file` (its cache key, as it forms it). */
function cacheFile(dataDir, file) {
  const models = path.join(path.dirname(app), "resources", "meter-line");
  const digest = sha256(
    ["mel_spectrogram.onnx", "meterline_small.onnx"]
      .map((name) => sha256(readFileSync(path.join(models, name))))
      .join(""),
  );
  const info = statSync(file);
  const key = sha256(
    [`${VERSION} models:${digest}`, file, info.size, Math.floor(info.mtimeMs / 1000)].join("\n"),
  );
  return path.join(dataDir, "analysis-cache", "meter-line", `${key}.json`);
}

// Page code: deck A's position now and whether the console is still drawn whole.
const LOOK = `
  const a = window.__corvalaneDecks.A;
  return { position: a.snapshot().time, playing: a.snapshot().playing,
           drawn: !!document.querySelector("main header") && !!document.querySelector(".deck.deck-a"),
           panelErrors: [...document.querySelectorAll(".panel-error")].map((e) => e.textContent),
           rejections: window.__rejections, warnings: window.__warnings };`;

async function look() {
  const answer = await inPage(run.driver, LOOK);
  assert.equal(answer.error, undefined, answer.error);
  return answer.value;
}

/** Deck A plays on and the console stays drawn from one look to the next. */
async function stillPlaying(before) {
  const now = await look();
  assert.ok(now.drawn, "the console is drawn");
  assert.deepEqual(now.panelErrors, []);
  assert.ok(now.playing, "deck A plays");
  assert.ok(now.position > before.position, `deck A advances (${before.position} → ${now.position})`);
  return now;
}

before(async () => {
  mkdirSync(shots, { recursive: true });
  const home = tempFolder("home");
  addToneTrack(home, CRATE, PLAYING, { seconds: 120 });
  addDrumTrack(home, CRATE, DAMAGED, { seconds: 20, bpm: 124 });
  addToneTrack(home, CRATE, RENAMED, { seconds: 8, frequency: 330 });
  addToneTrack(home, "Other", "Delta.wav", { seconds: 8 });
  // A cache entry of the current version without anchor and duration, written before the
  // start: taken as it stands, it would have the page lay out beats for ever.
  const dataDir = path.join(home, "data");
  cacheEntry = cacheFile(dataDir, path.join(home, "Music", "Corvalane Crates", CRATE, DAMAGED));
  mkdirSync(path.dirname(cacheEntry), { recursive: true });
  writeFileSync(
    cacheEntry,
    JSON.stringify({
      barPhase: 0,
      bpm: 124,
      confidence: { bar_margin: 0.8, grid_fit: 0.95, tempo_drift_bpm: 0.01 },
      version: VERSION,
    }),
  );
  run = await startConsole({ home, dataDir });
  // Fill the web view's storage as a long-used library does, and listen to what goes wrong.
  const filled = await inPage(
    run.driver,
    `window.__rejections = [];
     window.addEventListener("unhandledrejection", (event) => window.__rejections.push(String(event.reason)));
     window.__warnings = [];
     const warn = console.warn;
     console.warn = (...parts) => { window.__warnings.push(parts.map(String).join(" ")); warn(...parts); };
     let chunk = 1 << 20, serial = 0;
     while (chunk >= 1) {
       try { localStorage.setItem("filler:" + serial, "x".repeat(chunk)); serial++; }
       catch { chunk = Math.floor(chunk / 2); }
     }
     try { localStorage.setItem("probe", "x"); return false; } catch { return true; }`,
  );
  assert.deepEqual(filled, { value: true }, "the storage refuses writes");
});

after(async () => run?.stop());

test("library keys and crate switches with full storage leave deck A playing", async () => {
  const loaded = await inPage(run.driver, loadOnDeck("A", CRATE, PLAYING));
  assert.equal(loaded.error, undefined, loaded.error);
  focusMainWindow();
  xdotool("key", "s");
  await pollPage(run.driver, "return window.__corvalaneDecks.A.snapshot().playing", "deck A playing");
  let seen = await look();
  await inPage(run.driver, `[...document.querySelectorAll("nav button")].find((b) => b.textContent === "LIBRARY").click();`);
  await sleep(300);
  // The crates are listed by name: "Other", then "Set".
  for (const key of ["Down", "Down", "Right", "Left", "Right", "Down", "Up"]) {
    xdotool("key", key);
    await sleep(250);
    seen = await stillPlaying(seen);
  }
  screenshot(`${shots}/store-library-keys.png`);
  const active = await inPage(run.driver, `return document.querySelector(".crate-tabs > button.active")?.dataset.crate;`);
  assert.equal(active.value, CRATE);
});

test("a load on deck B over a damaged cache entry ends with a tempo within 40 s", async () => {
  let seen = await look();
  const started = Date.now();
  const load = await inPage(run.driver, loadOnDeck("B", CRATE, DAMAGED));
  assert.equal(load.error, undefined, load.error);
  const status = await pollPage(
    run.driver,
    `const status = window.__corvalaneDecks.B.state().status;
     return /DECODING|FAST GRID|ANALYZING/.test(status) ? null : status;`,
    "deck B's grid",
    { timeoutMs: 40000, everyMs: 500 },
  );
  assert.ok(Date.now() - started < 40000);
  assert.match(status, /^(METER LINE · BAR \d+|KICK \d+ · BAR \d+|ANALYSIS FAILED)$/);
  seen = await stillPlaying(seen);
  // The damaged entry was a miss: the native analysis ran again and replaced it.
  // The deck may show the worker's grid before the native analysis has written its entry.
  const entry = await pollUntil(
    () => {
      try {
        const read = JSON.parse(readFileSync(cacheEntry, "utf8"));
        return typeof read.anchor === "number" ? read : null;
      } catch {
        return null;
      }
    },
    "the cache entry to be replaced",
    { timeoutMs: 40000, everyMs: 250 },
  );
  assert.equal(typeof entry.anchor, "number");
  assert.equal(typeof entry.durationSeconds, "number");
  assert.deepEqual(seen.rejections, []);
  assert.deepEqual(
    seen.warnings.filter((line) => line.startsWith("Storage full")),
    ["Storage full: analyses of older tracks are recomputed when loaded"],
  );
  screenshot(`${shots}/store-load-b.png`);
});

test("a rename done on disk with full storage is reported done", async () => {
  const seen = await look();
  const row = await inPage(run.driver, `document.querySelector('[data-track="${RENAMED}"]').click();`);
  assert.equal(row.error, undefined, row.error);
  focusMainWindow();
  xdotool("key", "F2");
  await pollPage(run.driver, "return !!document.querySelector('.library-dialog input')", "the rename dialog");
  xdotool("key", "ctrl+a");
  xdotool("type", "Gamma Renamed");
  xdotool("key", "Return");
  await pollPage(
    run.driver,
    `return !document.querySelector('.library-dialog') && !!document.querySelector('[data-track="Gamma Renamed.wav"]');`,
    "the renamed row",
  );
  const status = await inPage(run.driver, `return document.querySelector(".crate-status")?.textContent ?? "";`);
  assert.doesNotMatch(status.value, /FAILED/);
  assert.ok(existsSync(path.join(run.home, "Music", "Corvalane Crates", CRATE, "Gamma Renamed.wav")));
  await stillPlaying(seen);
  screenshot(`${shots}/store-renamed.png`);
});

test("a damaged starter manifest leaves the add-music menu without its starter section", async () => {
  let seen = await look();
  // The manifest comes from the network; here it comes damaged.
  await inPage(
    run.driver,
    `const fetchAnswer = window.fetch.bind(window);
     window.fetch = (url, init) => String(url).endsWith("/__cmd/starter_crates_manifest")
       ? Promise.resolve(new Response(JSON.stringify({ crates: [{ id: "house", name: "Starter · House" }] }),
           { headers: { "Content-Type": "application/json" } }))
       : fetchAnswer(url, init);
     document.querySelector(".add-music-button").click();`,
  );
  await sleep(1000);
  const menu = await inPage(
    run.driver,
    `const menu = document.querySelector(".add-music-menu");
     return { open: !!menu, starter: !!menu?.querySelector(".add-music-heading") };`,
  );
  assert.deepEqual(menu.value, { open: true, starter: false });
  seen = await stillPlaying(seen);
  screenshot(`${shots}/store-add-music.png`);
  focusMainWindow();
  xdotool("key", "Escape");
  await sleep(300);
  seen = await stillPlaying(seen);
  await inPage(run.driver, `[...document.querySelectorAll("nav button")].find((b) => b.textContent === "MIX").click();`);
  await sleep(500);
  await stillPlaying(seen);
  screenshot(`${shots}/store-mix.png`);
});
