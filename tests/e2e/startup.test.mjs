// The console's first frames, filmed from the screen: from the moment its window maps,
// it shows the stored theme's background and then the page, never a white or dark flash.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { app, bounded, closeMainWindow, inPage, repo, startConsole } from "./harness.mjs";

const WIDTH = 1440;
const HEIGHT = 960;
const FRAME_BYTES = WIDTH * HEIGHT * 3;
// Filming stops this long after the page first drew, or at the limit.
const AFTER_PAGE_MS = 1500;
const LIMIT_MS = 20000;
const frames = path.join(repo, "build/e2e");

/** Stores a theme in a fresh data folder, through the page, and quits. */
async function homeWithTheme(theme) {
  const run = await startConsole();
  try {
    // The console stores its own theme once mounted; write after it did.
    await bounded(
      run.driver.wait(
        () => run.driver.executeScript("return localStorage.getItem('corvalane-theme') !== null"),
        10000,
      ),
      20000,
      "the console's own theme",
    );
    await bounded(
      inPage(run.driver, `localStorage.setItem("corvalane-theme", ${JSON.stringify(theme)});`),
      10000,
      "storing the theme",
    );
    await bounded(closeMainWindow(run.driver), 10000, "closing the console");
    await run.exited();
  } finally {
    await run.stop({ keepHome: true });
  }
  return run;
}

/**
 * Films the window's area while the console starts on that storage, handing each frame
 * (RGB bytes) to `onFrame` as it arrives, until `onFrame` answers true; the first frame is
 * the screen before the start.
 */
async function filmStart({ home, dataDir }, onFrame) {
  const film = spawn(
    "ffmpeg",
    ["-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "30",
      "-video_size", `${WIDTH}x${HEIGHT}`, "-i", `${process.env.DISPLAY}+0,0`,
      "-t", String(LIMIT_MS / 1000), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let errors = "";
  film.stderr.on("data", (chunk) => (errors += chunk));
  const filmed = new Promise((resolve) => film.once("exit", resolve));
  // Chunks gather until a whole frame is there: joining at every chunk would copy each
  // frame dozens of times and fall behind the film.
  // The console's own words and end, for a failure to show.
  let said = "";
  let ended = null;
  const startApp = () => {
    const child = spawn(app, ["--data-dir", dataDir], {
      env: { ...process.env, HOME: home, XDG_DATA_HOME: "" },
      stdio: ["ignore", "ignore", "pipe"],
    });
    child.stderr.on("data", (chunk) => (said = (said + chunk).slice(-4000)));
    child.once("exit", (code, signal) => (ended = signal ?? `code ${code}`));
    return child;
  };
  let chunks = [];
  let gathered = 0;
  let console = null;
  let done = false;
  film.stdout.on("data", (chunk) => {
    chunks.push(chunk);
    gathered += chunk.length;
    if (gathered < FRAME_BYTES) return;
    let pending = Buffer.concat(chunks);
    while (!done && pending.length >= FRAME_BYTES) {
      done = onFrame(pending.subarray(0, FRAME_BYTES));
      pending = pending.subarray(FRAME_BYTES);
      console ??= startApp();
    }
    chunks = [pending];
    gathered = pending.length;
    if (done) film.kill();
  });
  // ffmpeg stops itself at the limit; a film that outlives it by far is ended here.
  const filmTimer = setTimeout(() => film.kill("SIGKILL"), LIMIT_MS + 15000);
  await filmed;
  clearTimeout(filmTimer);
  const endedBefore = ended;
  if (console) {
    // A console that already ended sends no further "exit".
    if (ended === null) {
      const gone = new Promise((resolve) => console.once("exit", resolve));
      console.kill("SIGKILL");
      await gone;
    }
    // Its web processes go with it, or are ended here.
    try {
      execFileSync("pkill", ["-KILL", "-f", "--", `--data-dir ${dataDir}`]);
    } catch {
      // none left
    }
  }
  // Stopping ffmpeg early makes it complain; only a film that never started is a failure.
  assert.ok(console !== null, `ffmpeg filmed nothing: ${errors}`);
  return { endedBefore, said };
}

/** Shares of dark and of light pixels in a frame, from every fourth pixel of every fourth row. */
function brightness(frame) {
  let dark = 0;
  let light = 0;
  let count = 0;
  for (let y = 0; y < HEIGHT; y += 4) {
    for (let x = 0; x < WIDTH; x += 4) {
      const at = (y * WIDTH + x) * 3;
      const luminance = 0.2126 * frame[at] + 0.7152 * frame[at + 1] + 0.0722 * frame[at + 2];
      if (luminance < 100) dark += 1;
      if (luminance > 155) light += 1;
      count += 1;
    }
  }
  return { dark: dark / count, light: light / count };
}

/** Whether the page has drawn: its text and edges break the one colour of a bare window. */
function pageDrawn(frame) {
  let other = 0;
  for (let at = 0; at < FRAME_BYTES; at += 3 * 97) {
    if (frame[at] !== frame[0] || frame[at + 1] !== frame[1] || frame[at + 2] !== frame[2]) other += 1;
  }
  return other > FRAME_BYTES / (3 * 97) / 100;
}

/** Writes raw frames as PNG pictures with ffmpeg. */
function savePictures(list, name) {
  mkdirSync(frames, { recursive: true });
  return Promise.all(
    list.map(
      (frame, i) =>
        new Promise((resolve, reject) => {
          const file = path.join(frames, `${name}-${i + 1}.png`);
          const encoder = spawn("ffmpeg", ["-loglevel", "error", "-y", "-f", "rawvideo",
            "-pix_fmt", "rgb24", "-video_size", `${WIDTH}x${HEIGHT}`, "-i", "-", file]);
          encoder.once("exit", (code) => (code === 0 ? resolve(file) : reject(new Error(file))));
          encoder.stdin.end(frame);
        }),
    ),
  );
}

const near = (frame, [r, g, b]) =>
  Math.abs(frame[0] - r) <= 4 && Math.abs(frame[1] - g) <= 4 && Math.abs(frame[2] - b) <= 4;

// Until the page draws, the window shows the theme's background as the page shows it
// (daylight's through its inverting filter); after that no frame may be mostly of the
// theme's wrong side: dark for daylight, light for a dark theme.
for (const [theme, background, wrong] of [
  ["daylight", [0xf4, 0xf1, 0xea], "dark"],
  ["volt", [0x07, 0x08, 0x0d], "light"],
]) {
  test(`a ${theme} start shows no white, grey or ${wrong} flash from the moment its window maps`, { timeout: 85000 }, async () => {
    const run = await homeWithTheme(theme);
    let empty = null;
    let last = null;
    const firstFrames = []; // the first three distinct frames since the window mapped
    let distinct = 0;
    let drawnAt = null;
    const flashes = [];
    let started;
    try {
      started = await filmStart(run, (frame) => {
        if (empty === null) {
          empty = Buffer.from(frame);
          return false;
        }
        // The window maps when the filmed area first differs from the empty screen.
        if (last === null && frame.equals(empty)) return false;
        if (last !== null && frame.equals(last)) return drawnAt !== null && Date.now() - drawnAt > AFTER_PAGE_MS;
        last = Buffer.from(frame);
        distinct += 1;
        if (firstFrames.length < 3) firstFrames.push(last);
        const drawn = pageDrawn(frame);
        const share = brightness(frame)[wrong];
        if (!drawn && !near(frame, background)) {
          flashes.push(`frame ${distinct}: a bare window of rgb(${[...frame.subarray(0, 3)].join(", ")})`);
        } else if (share > 0.5) {
          flashes.push(`frame ${distinct}: ${Math.round(share * 100)}% ${wrong}`);
        }
        if (drawnAt === null && drawn) drawnAt = Date.now();
        return false;
      });
    } finally {
      rmSync(run.home, { recursive: true, force: true });
    }
    await savePictures(firstFrames, `${theme}-start`);
    const why = started.endedBefore
      ? `; the console ended by itself (${started.endedBefore}), saying:\n${started.said}`
      : "";
    assert.ok(drawnAt !== null, `the page never drew (${distinct} frames since the window mapped)${why}`);
    assert.deepEqual(flashes, []);
  });
}
