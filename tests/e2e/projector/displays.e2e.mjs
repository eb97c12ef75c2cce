// The projector with two displays: Xvfb gives GTK only one monitor, so this check runs its
// own Xorg with the dummy driver (1920 × 1080 primary, 1280 × 720 to its right) under
// openbox. The toggle puts the projector full screen on the second display, exactly, and
// the console keeps the keyboard. One shot shows both displays.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { addDrumTrack } from "../drums.mjs";
import {
  activeWindow,
  repo,
  sleep,
  startConsole,
  tempFolder,
  waitFor,
  xdotool,
} from "../harness.mjs";
import { loadOnDeck } from "../tone.mjs";
import { CRATE, page, startWindowManager, TRACK_A } from "./session.mjs";

const out = path.join(repo, "build/e2e/projector");

const XORG_CONF = `
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
`;

let xorg;
let xorgExited;
let stopWm;
let run;
let folder;

/** A display number with no server on it. */
function freeDisplay() {
  for (let n = 60; n < 200; n++) {
    if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`))
      return n;
  }
  throw new Error("no free display number");
}

const xrandr = (...args) => execFileSync("xrandr", args, { encoding: "utf8" });

function geometry(id) {
  const fields = Object.fromEntries(
    xdotool("getwindowgeometry", "--shell", id)
      .split("\n")
      .map((line) => line.split("=")),
  );
  return ["X", "Y", "WIDTH", "HEIGHT"].map((key) => Number(fields[key]));
}

before(async () => {
  mkdirSync(out, { recursive: true });
  folder = tempFolder("displays");
  const config = path.join(folder, "xorg.conf");
  writeFileSync(config, XORG_CONF);
  const display = freeDisplay();
  xorg = spawn(
    "Xorg",
    [
      `:${display}`,
      "-config",
      config,
      "-noreset",
      "-nolisten",
      "tcp",
      "-logfile",
      path.join(folder, "xorg.log"),
    ],
    { stdio: "ignore" },
  );
  xorgExited = new Promise((resolve) => xorg.once("exit", resolve));
  process.env.DISPLAY = `:${display}`;
  for (let i = 0; i < 100; i++) {
    try {
      xrandr("--current");
      break;
    } catch {
      await sleep(100);
    }
  }
  xrandr("--output", "DUMMY0", "--mode", "1920x1080", "--primary");
  xrandr("--addmode", "DUMMY1", "1280x720");
  xrandr("--output", "DUMMY1", "--mode", "1280x720", "--right-of", "DUMMY0");
  assert.match(xrandr("--listmonitors"), /Monitors: 2/);
  stopWm = await startWindowManager();
  const home = tempFolder("displays-home");
  addDrumTrack(home, CRATE, TRACK_A, { seconds: 120, bpm: 120 });
  run = await startConsole({ home });
  await page(run.driver, loadOnDeck("A", CRATE, TRACK_A));
});

after(async () => {
  if (run) writeFileSync(path.join(out, "displays-application.log"), run.log());
  await run?.stop();
  await stopWm?.();
  if (xorg && xorg.exitCode === null) {
    xorg.kill();
    await Promise.race([xorgExited, sleep(5000)]);
    if (xorg.exitCode === null) xorg.kill("SIGKILL");
  }
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("the projector fills the second display and the console keeps the keyboard", async () => {
  const consoleWindow = xdotool(
    "search",
    "--onlyvisible",
    "--name",
    "^Corvalane$",
  )
    .split("\n")
    .at(-1);
  xdotool("windowactivate", "--sync", consoleWindow);
  const rect = await page(
    run.driver,
    `const box = document.querySelector(".projector-toggle").getBoundingClientRect();
     return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };`,
  );
  xdotool(
    "mousemove",
    "--window",
    consoleWindow,
    String(rect.x),
    String(rect.y),
  );
  xdotool("click", "1");
  const find = () => {
    try {
      return xdotool(
        "search",
        "--onlyvisible",
        "--name",
        "^Corvalane Projector$",
      ).split("\n")[0];
    } catch {
      return "";
    }
  };
  const projector = await waitFor(find, Boolean);
  assert.ok(projector, "the projector window opened");
  const placed = await waitFor(
    () => geometry(projector),
    (g) => g.join() === "1920,0,1280,720",
  );
  assert.deepEqual(placed, [1920, 0, 1280, 720]);
  // The focus goes back to the console once the projector is full screen.
  const active = await waitFor(activeWindow, (id) => id === consoleWindow);
  assert.equal(active, consoleWindow);
  await sleep(1500);
  const shots = [out, process.env.CORVALANE_SHOTS].filter(Boolean);
  for (const target of shots) {
    execFileSync("import", [
      "-window",
      "root",
      path.join(target, "projector-two-displays.png"),
    ]);
  }
});
