// Fills the page's per-track store, in headless Chromium (whose local storage refuses
// writes past 10 MiB of UTF-16, about 5.2 million characters, as the web view does), with
// 10,000 analysed tracks: tempo, engine, key, loudness and a worker grid of a six-minute
// track each, written through the page's own storage layer. Then checks that every value
// of the 10,000 reads back, that the storage never refused a write, and times reading one
// track's record. Run: node bench/track-store/run.mjs (exits with 1 when a goal is missed).
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium } from "../../web/browser/chromium.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const web = path.resolve(here, "../../web");
const { createServer } = createRequire(path.join(web, "package.json"))("vite");

const TRACKS = Number(process.env.BENCH_TRACKS ?? 10_000);
const READS = 2000;
/** Goal: median time to read one track's record (tempo, engine, key, loudness, grid), ms. */
const READ_GOAL_MS = 1;

// Page code: the whole run, through the page's own modules.
async function inPage({ tracks, reads }) {
  const storage = await import("/storage/pageStorage.ts");
  const store = await import("/analysis/trackStore.ts");
  const { storedKey, trackKeyStorageKey } =
    await import("/analysis/trackKey.ts");
  const { storedLufs } = await import("/analysis/loudness.ts");
  const { takeCachedGrid } = await import("/decks/deckGrids.ts");
  const { GRID_CACHE_PREFIX } = await import("/storage/gridCache.ts");

  // Every refusal of the real storage is counted, whoever asked.
  let refused = 0;
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    try {
      return setItem.call(this, key, value);
    } catch (error) {
      refused++;
      throw error;
    }
  };
  localStorage.clear();
  storage.resetPageStorage();

  // A six-minute track at 124-130 BPM: about 750 beats written as the worker writes them.
  const grid = (i) => {
    const bpm = 124 + (i % 60) / 10;
    const period = 60 / bpm;
    const beats = Array.from(
      { length: Math.floor(360 / period) },
      (_, k) => 0.1 + k * period + (i % 7) * 1e-6,
    );
    return {
      bpm,
      beats,
      downbeats: beats.filter((_, k) => k % 4 === 0),
      kickConfidence: 0.8123456,
      barConfidence: 0.4567891,
      gridOffset: 0.0123,
    };
  };
  const name = (i) => `Artist ${i % 997} - Track Title Number ${i}.mp3`;
  const keyOf = (i) => `${(i % 12) + 1}${i % 2 ? "B" : "A"}`;
  const lufsOf = (i) => -(6 + (i % 80) / 10);
  const gridKey = (i) => `${GRID_CACHE_PREFIX}${name(i)}:0:0`;

  let gridChars = 0;
  const fillStart = performance.now();
  for (let i = 0; i < tracks; i++) {
    const text = JSON.stringify(grid(i));
    gridChars = Math.max(gridChars, text.length);
    storage.writeItem(gridKey(i), text);
    storage.writeItem(
      store.trackBpmStorageKey(name(i)),
      String(store.roundBpm(grid(i).bpm)),
    );
    storage.writeItem(store.trackBpmEngineStorageKey(name(i)), "ESSENTIA");
    storage.writeItem(trackKeyStorageKey(name(i)), keyOf(i));
    storage.writeItem(store.trackLufsStorageKey(name(i)), lufsOf(i).toFixed(1));
  }
  const fillMs = performance.now() - fillStart;

  let unreadable = 0;
  for (let i = 0; i < tracks; i++) {
    const ok =
      store.lookupTrackBpm(name(i)) === store.roundBpm(grid(i).bpm) &&
      storage.readItem(store.trackBpmEngineStorageKey(name(i))) ===
        "ESSENTIA" &&
      storedKey(name(i)) === keyOf(i) &&
      storedLufs(name(i)) === Number(lufsOf(i).toFixed(1));
    if (!ok) unreadable++;
  }
  const cachedGrids = [];
  for (let i = 0; i < tracks; i++)
    if (localStorage.getItem(gridKey(i)) !== null) cachedGrids.push(i);

  // One record as a deck load and the library read it; half the reads hit a cached grid.
  const times = [];
  for (let r = 0; r < reads; r++) {
    const i = r % 2 ? cachedGrids[r % cachedGrids.length] : (r * 7919) % tracks;
    const start = performance.now();
    const record = {
      bpm: store.lookupTrackBpm(name(i)),
      engine: storage.readItem(store.trackBpmEngineStorageKey(name(i))),
      key: storedKey(name(i)),
      lufs: storedLufs(name(i)),
      grid: takeCachedGrid(gridKey(i), name(i)),
    };
    times.push(performance.now() - start);
    if (!record.bpm || !record.key || record.lufs === null) unreadable++;
  }
  let storedChars = 0;
  for (let k = 0; k < localStorage.length; k++) {
    const key = localStorage.key(k);
    storedChars += key.length + localStorage.getItem(key).length;
  }
  Storage.prototype.setItem = setItem;
  times.sort((a, b) => a - b);
  return {
    fillMs,
    gridChars,
    unreadable,
    refused,
    cachedGrids: cachedGrids.length,
    storedChars,
    readMedianMs: times[Math.floor(times.length / 2)],
    readP95Ms: times[Math.floor(times.length * 0.95)],
  };
}

// Page code: how many characters the storage takes before it refuses (the real limit).
function storageLimit() {
  localStorage.clear();
  let chars = 0;
  let chunk = 1 << 20;
  for (let serial = 0; chunk >= 1;) {
    try {
      localStorage.setItem(`l${serial}`, "x".repeat(chunk));
      chars += chunk + `l${serial}`.length;
      serial++;
    } catch {
      chunk = Math.floor(chunk / 2);
    }
  }
  localStorage.clear();
  return chars;
}

const server = await createServer({
  root: web,
  logLevel: "silent",
  server: { host: "127.0.0.1", port: 0, strictPort: false },
  plugins: [
    {
      name: "blank-page",
      configureServer(dev) {
        dev.middlewares.use("/blank.html", (_request, response) => {
          response.setHeader("Content-Type", "text/html");
          response.end("<!doctype html><title>track store</title>");
        });
      },
    },
  ],
});
await server.listen();
const browser = await launchChromium();
let missed = false;
try {
  const page = await browser.newPage();
  await page.goto(`${server.resolvedUrls.local[0]}blank.html`);
  const limit = await page.evaluate(storageLimit);
  const result = await page.evaluate(inPage, { tracks: TRACKS, reads: READS });
  const rows = [
    ["tracks written", TRACKS, "", true],
    ["storage limit, chars", limit, "", true],
    ["stored chars", result.storedChars, `< limit`, result.storedChars < limit],
    ["longest grid, chars", result.gridChars, "", true],
    ["grids kept (least recently used leave)", result.cachedGrids, "", true],
    ["unreadable values", result.unreadable, "0", result.unreadable === 0],
    ["refused writes", result.refused, "0", result.refused === 0],
    ["fill, s", (result.fillMs / 1000).toFixed(1), "", true],
    [
      "read one record, median ms",
      result.readMedianMs.toFixed(3),
      `<= ${READ_GOAL_MS}`,
      result.readMedianMs <= READ_GOAL_MS,
    ],
    ["read one record, p95 ms", result.readP95Ms.toFixed(3), "", true],
  ];
  console.log(
    `track store: ${TRACKS} analysed tracks in Chromium's local storage`,
  );
  for (const [what, figure, goal, met] of rows) {
    console.log(
      `  ${what.padEnd(40)} ${String(figure).padStart(10)}  ${goal.padEnd(8)} ${goal ? (met ? "ok" : "MISSED") : ""}`,
    );
    if (!met) missed = true;
  }
} finally {
  await browser.close();
  await server.close();
}
process.exit(missed ? 1 : 0);
