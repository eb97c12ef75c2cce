// The projector window in the real application under openbox on one 1920 × 1080 screen:
// opened and closed by the header toggle, closed by the window manager (Alt+F4 and a
// WM_DELETE_WINDOW message), its statistics and its full screen while a drum loop plays on
// deck A; last, found again after the console reloads. Shots go to build/e2e/projector/
// (and to $CORVALANE_SHOTS when set).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, afterEach, before, test } from "node:test";
import { addDrumTrack } from "../drums.mjs";
import { withGrid } from "../grids.mjs";
import {
  activeWindow,
  focusMainWindow,
  inPage,
  repo,
  sleep,
  startConsole,
  tempFolder,
  waitFor,
  xdotool,
} from "../harness.mjs";
import { loadOnDeck } from "../tone.mjs";
import {
  CONSOLE_STATE,
  CRATE,
  page,
  startWindowManager,
  TRACK_A,
} from "./session.mjs";

const out = path.join(repo, "build/e2e/projector");
/** How long a frame may take from the console to the projector on a busy machine (ms). */
const DELIVERY_MS = 2000;
const here = path.dirname(new URL(import.meta.url).pathname);

let stopWm;
let run;
let consoleHandle;
let consoleWindow;

/** Saves a shot of the whole screen as `name`.png beside the other projector shots. */
function shot(name) {
  const folders = [out, process.env.CORVALANE_SHOTS].filter(Boolean);
  for (const folder of folders) {
    execFileSync("import", [
      "-window",
      "root",
      path.join(folder, `${name}.png`),
    ]);
  }
}

const invoke = (name, args = {}) => `
  const response = await fetch('/__cmd/' + encodeURIComponent(${JSON.stringify(name)}), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(${JSON.stringify(args)}) });
  if (response.status !== 200) throw await response.text();
  return await response.json();`;

async function inConsole(body) {
  await run.driver.switchTo().window(consoleHandle);
  return page(run.driver, body);
}

async function inProjector(body) {
  const handles = await run.driver.getAllWindowHandles();
  const projector = handles.find((handle) => handle !== consoleHandle);
  if (!projector) throw new Error("no projector handle");
  await run.driver.switchTo().window(projector);
  return page(run.driver, body);
}

/** The visible projector windows' ids. */
function projectorWindows() {
  try {
    return xdotool("search", "--onlyvisible", "--name", "^Corvalane Projector$")
      .split("\n")
      .filter(Boolean);
  } catch {
    return [];
  }
}

function geometry(id) {
  const fields = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((line) => line.split("=")),
  );
  return { width: Number(fields.WIDTH), height: Number(fields.HEIGHT) };
}

const HEADER = `
  const toggle = document.querySelector(".projector-toggle");
  return {
    text: toggle.textContent.trim(),
    selector: toggle.parentElement.querySelector("select") !== null,
  };`;

const consoleHeader = () => inConsole(HEADER);
const playingA = async () => (await inConsole(CONSOLE_STATE)).playingA;

/** Clicks the header toggle as a person would, the console brought to the front first. */
async function clickToggle() {
  const rect = await inConsole(`
    const box = document.querySelector(".projector-toggle").getBoundingClientRect();
    return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };`);
  xdotool("windowactivate", "--sync", consoleWindow);
  xdotool(
    "mousemove",
    "--window",
    consoleWindow,
    String(rect.x),
    String(rect.y),
  );
  xdotool("click", "1");
}

/** Makes the console note (wall clock) when its toggle next reads off. */
const watchToggleOff = () =>
  inConsole(`
    window.__offAt = undefined;
    const toggle = document.querySelector(".projector-toggle");
    const observer = new MutationObserver(() => {
      if (toggle.textContent.trim() !== "PROJECTOR") return;
      window.__offAt = Date.now();
      observer.disconnect();
    });
    observer.observe(toggle, { childList: true, subtree: true, characterData: true });
    return true;`);

/**
 * Closes the projector with `close` and answers how many ms after the close request the
 * console's toggle read off, as the console's own clock saw it (polling adds nothing).
 */
async function msUntilOff(close) {
  await watchToggleOff();
  const asked = close();
  const offAt = await waitFor(
    () => inConsole(`return window.__offAt ?? null;`),
    Boolean,
    100,
  );
  assert.ok(offAt, "the toggle turned off");
  return offAt - asked;
}

async function openOne() {
  await clickToggle();
  const ids = await waitFor(projectorWindows, (list) => list.length === 1);
  assert.equal(ids.length, 1, "one projector window");
  const header = await waitFor(consoleHeader, (h) => h.text === "PROJECTOR ON");
  assert.deepEqual(header, { text: "PROJECTOR ON", selector: true });
  return ids[0];
}

before(async () => {
  mkdirSync(out, { recursive: true });
  stopWm = await startWindowManager();
  const home = tempFolder("projector-window");
  addDrumTrack(home, CRATE, TRACK_A, { seconds: 240, bpm: 120 });
  run = await startConsole({ home });
  await page(run.driver, loadOnDeck("A", CRATE, TRACK_A));
  await page(run.driver, withGrid("A", 120, 0));
  consoleHandle = await run.driver.getWindowHandle();
  consoleWindow = focusMainWindow();
  xdotool("key", "s");
  assert.equal(await waitFor(playingA, Boolean), true, "deck A plays");
});

// A failed check leaves no projector to the next one.
afterEach(async () => {
  const header = await consoleHeader().catch(() => null);
  if (header?.text === "PROJECTOR ON") await clickToggle();
  await waitFor(projectorWindows, (list) => list.length === 0);
});

after(async () => {
  if (run) writeFileSync(path.join(out, "window-application.log"), run.log());
  await run?.stop();
  await stopWm?.();
});

test("the toggle opens one 1280 × 720 window and closes it, five rounds", async () => {
  for (let round = 0; round < 5; round++) {
    const id = await openOne();
    if (round === 0) {
      await sleep(1000);
      assert.deepEqual(geometry(id), { width: 1280, height: 720 });
      assert.equal(
        await inConsole(
          invoke("plugin:window|is_fullscreen", { label: "projector" }),
        ),
        false,
      );
      shot("projector-window-open");
    }
    await clickToggle();
    assert.deepEqual(
      await waitFor(projectorWindows, (list) => list.length === 0),
      [],
    );
    assert.deepEqual(
      await waitFor(consoleHeader, (h) => h.text === "PROJECTOR"),
      {
        text: "PROJECTOR",
        selector: false,
      },
    );
  }
  assert.deepEqual(await inConsole(invoke("plugin:window|get_all_windows")), [
    "main",
  ]);
  assert.equal(await playingA(), true);
});

/**
 * Makes `id` the active window before a key meant for it: on a busy machine openbox can
 * answer an activation late, and Alt+F4 then lands on whichever window was active.
 */
function activate(id) {
  for (let i = 0; i < 50; i++) {
    try {
      xdotool("windowactivate", id);
    } catch {
      // not mapped yet
    }
    if (activeWindow() === id) return;
    execFileSync("sleep", ["0.1"]);
  }
  assert.fail(`window ${id} never became active`);
}

test("closed by the window manager, the toggle turns off within 1 s and opens anew", async () => {
  const closers = [
    [
      "Alt+F4",
      (id) => {
        activate(id);
        xdotool("key", "alt+F4");
        return Date.now();
      },
    ],
    [
      "WM_DELETE_WINDOW",
      (id) => {
        // The message leaves as the script ends: timed from there, not from its start-up.
        execFileSync("/usr/bin/python3", [
          path.join(here, "delete_window.py"),
          id,
        ]);
        return Date.now();
      },
    ],
  ];
  for (const [name, close] of closers) {
    const id = await openOne();
    await sleep(800);
    const ms = await msUntilOff(() => close(id)).catch((error) => {
      throw new Error(
        `${name}: ${error.message}; windows left: ${projectorWindows()}`,
      );
    });
    assert.ok(ms <= 1000, `${name}: the toggle turned off ${ms} ms after`);
    assert.deepEqual(
      await waitFor(projectorWindows, (list) => list.length === 0),
      [],
    );
  }
  await openOne();
  await clickToggle();
  await waitFor(projectorWindows, (list) => list.length === 0);
  assert.equal(await playingA(), true, "the console keeps playing");
});

test("Backquote shows the statistics; a double-click makes the window full screen, Escape windowed", async () => {
  const id = await openOne();
  // The projector counts the frames it receives, then the console notes when it sends
  // each one: every frame sent is then counted on arrival.
  await inProjector(`
    window.__received = 0;
    const deliver = window.__corvalaneEvent;
    window.__corvalaneEvent = (event, payload) => {
      if (event === "corvalane-visual-frame") window.__received += 1;
      deliver(event, payload);
    };
    return true;`);
  await inConsole(`
    window.__sentAt = [];
    const send = window.fetch;
    window.fetch = (input, init) => {
      if (String(input).includes(encodeURIComponent("plugin:event|emit_to")))
        window.__sentAt.push(Date.now());
      return send(input, init);
    };
    return true;`);
  await sleep(1500);
  xdotool("windowactivate", "--sync", id);
  xdotool("key", "grave");
  const stats = () =>
    inProjector(
      `return document.querySelector(".projector-stats")?.textContent ?? null;`,
    );
  assert.equal(await stats(), "measuring…");
  // The first reading covers the frames since the window opened; the second one second.
  const first = await waitFor(
    stats,
    (text) => text?.startsWith("frame age"),
    30,
  );
  const second = await waitFor(stats, (text) => text !== first, 30);
  // None is lost: each frame sent DELIVERY_MS before the count has arrived by then (a
  // second's count on each side would compare two windows a busy machine shifts apart).
  const arrived = await inProjector(
    `return { count: window.__received, at: Date.now() };`,
  );
  const sent = await inConsole(
    `return window.__sentAt.filter((t) => t <= ${arrived.at - DELIVERY_MS}).length;`,
  );
  assert.ok(sent > 0, "the console sends frames");
  assert.ok(
    arrived.count >= sent,
    `${arrived.count} frames arrived, ${sent} were sent ${DELIVERY_MS} ms before the count:\n${second}`,
  );
  assert.match(
    second,
    /^frame age avg \d+ ms · max \d+ ms\nreceived \d+\/s · drawn \d+\/s\naudio output delay \d+ ms \(compensated: visuals follow what you hear\)$/,
  );
  shot("projector-stats");

  xdotool("mousemove", "--window", id, "300", "300");
  xdotool("click", "--repeat", "2", "--delay", "80", "1");
  const full = await waitFor(
    () => geometry(id),
    (g) => g.width === 1920,
  );
  assert.deepEqual(full, { width: 1920, height: 1080 });
  assert.equal(
    await inConsole(
      invoke("plugin:window|is_fullscreen", { label: "projector" }),
    ),
    true,
  );
  xdotool("windowactivate", "--sync", id);
  xdotool("key", "Escape");
  const windowed = await waitFor(
    () => geometry(id),
    (g) => g.width === 1280,
  );
  assert.deepEqual(windowed, { width: 1280, height: 720 });
  assert.equal(
    await inConsole(
      invoke("plugin:window|is_fullscreen", { label: "projector" }),
    ),
    false,
  );
  await clickToggle();
  await waitFor(projectorWindows, (list) => list.length === 0);
  assert.equal(await playingA(), true);
});

test("the camera commands answer the page: no camera here", async () => {
  assert.deepEqual(await inConsole(invoke("native_camera_devices")), []);
  await run.driver.switchTo().window(consoleHandle);
  assert.deepEqual(
    await inPage(run.driver, invoke("native_camera_start", { deviceId: "" })),
    {
      error: "Invalid camera source",
    },
  );
  assert.equal(await inConsole(invoke("native_camera_frame")), null);
  assert.equal(await inConsole(invoke("native_camera_stop")), null);
});

/** Whether the projector shows frames (no waiting hint) within `tries` polls 100 ms apart. */
const framesFlow = (tries) =>
  waitFor(
    () =>
      inProjector(`return document.querySelector(".projector-hint") === null;`),
    Boolean,
    tries,
  );

test("after the console reloads, the projector waits, is found again and still reports its closing", async () => {
  const id = await openOne();
  await sleep(1500);
  // A busy machine may take a few seconds over the first frames: the check starts once they flow.
  assert.equal(await framesFlow(150), true, "frames reach the new projector");
  // The projector notes when frames arrive and, each time the hint comes back, how long after
  // the last frame: a busy machine can starve the pages for a second before the reload, so the
  // check reads the last time the hint came, the one the reload brings.
  await inProjector(`
    const deliver = window.__corvalaneEvent;
    window.__corvalaneEvent = (event, payload) => {
      if (event === "corvalane-visual-frame") window.__lastFrameAt = performance.now();
      deliver(event, payload);
    };
    let shown = document.querySelector(".projector-hint") !== null;
    new MutationObserver(() => {
      const now = document.querySelector(".projector-hint") !== null;
      if (now && !shown) {
        window.__hintAt = performance.now();
        window.__frameBeforeHint = window.__lastFrameAt;
      }
      shown = now;
    }).observe(document.body, { childList: true, subtree: true });
    // How late this page's timers run on a busy machine.
    window.__lateness = 0;
    let tick = performance.now();
    setInterval(() => {
      const now = performance.now();
      window.__lateness = Math.max(window.__lateness, now - tick - 100);
      tick = now;
    }, 100);`);
  // Frames come every 17 ms: the reload waits until they flow past the wrapper.
  assert.equal(
    await waitFor(
      () =>
        inProjector(
          `return window.__lastFrameAt !== undefined && document.querySelector(".projector-hint") === null;`,
        ),
      Boolean,
      150,
    ),
    true,
    "frames reach the projector before the reload",
  );
  await run.driver.switchTo().window(consoleHandle);
  await run.driver.navigate().refresh();
  const hint = await waitFor(
    () =>
      inProjector(
        `return document.querySelector(".projector-hint")?.innerText ?? null;`,
      ),
    Boolean,
    40,
  );
  // A second of age plus at most one 500 ms check, each timer as late as the page's run.
  const { waited, lateness, hintAt, lastFrameAt } = await inProjector(
    `return { waited: window.__hintAt - window.__frameBeforeHint, lateness: window.__lateness, hintAt: window.__hintAt ?? "none", lastFrameAt: window.__frameBeforeHint ?? "none" };`,
  );
  assert.ok(
    waited > 1000 && waited <= 1500 + lateness,
    `the hint came ${waited} ms after the last frame (timers up to ${lateness} ms late; hint at ${hintAt}, last frame at ${lastFrameAt})`,
  );
  assert.equal(
    hint,
    "Waiting for Corvalane — play a track in the main window.\nDouble-click for full screen · Esc to leave it",
  );
  xdotool("windowactivate", "--sync", id);
  await sleep(300);
  shot("projector-waiting");

  await run.driver.switchTo().window(consoleHandle);
  await run.driver.wait(
    () =>
      run.driver.executeScript(
        "return document.querySelector('.projector-toggle') !== null",
      ),
    20000,
  );
  assert.deepEqual(await consoleHeader(), {
    text: "PROJECTOR",
    selector: false,
  });
  await clickToggle();
  assert.equal(
    (await waitFor(consoleHeader, (h) => h.text === "PROJECTOR ON")).text,
    "PROJECTOR ON",
  );
  assert.deepEqual(await inConsole(invoke("plugin:window|get_all_windows")), [
    "main",
    "projector",
  ]);
  assert.deepEqual(projectorWindows(), [id]);
  assert.equal(await framesFlow(30), true, "frames flow again");

  xdotool("windowactivate", "--sync", id);
  const ms = await msUntilOff(() => {
    xdotool("key", "alt+F4");
    return Date.now();
  });
  assert.ok(ms <= 1000, `the toggle turned off ${ms} ms after`);
});
