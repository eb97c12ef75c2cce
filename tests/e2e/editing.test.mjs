// Keeping the library in shape from the browser, in the real application under Xvfb: two
// crates of generated tracks, driven by xdotool's keyboard and mouse, every change checked
// in the crate folders on disk.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { addDrumTrack, crateFolder } from "./drums.mjs";
import {
  focusMainWindow,
  inPage,
  pollPage,
  pollUntil,
  repo,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from "./harness.mjs";

const SHOTS = process.env.CORVALANE_SHOTS ?? path.join(repo, "build/e2e");
const CRATES = {
  Warmup: ["Alpha.wav", "Bravo.wav", "Charlie.wav", "Delta.wav"],
  Peak: ["Echo.wav", "Foxtrot.wav"],
};

let run;
before(async () => {
  const home = tempFolder("home");
  for (const [crate, tracks] of Object.entries(CRATES)) {
    for (const track of tracks)
      addDrumTrack(home, crate, track, { seconds: 2, bpm: 124 });
  }
  run = await startConsole({ home });
  mkdirSync(SHOTS, { recursive: true });
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
  await waitInPage(
    `return document.querySelectorAll(".crate-tabs button").length === 2;`,
    "the crate tabs",
  );
  focusMainWindow();
});
after(async () => run.stop());

const waitInPage = (body, what, timeoutMs) =>
  pollPage(run.driver, body, what, { timeoutMs, everyMs: 50 });

const waitFor = (check, what, timeoutMs) =>
  pollUntil(check, what, {
    timeoutMs,
    explain: async () => `rows shown: ${(await inPage(run.driver, shownRows)).value}`,
  });

/** The whole screen, once the page has painted what it holds. */
async function shot(name) {
  await inPage(
    run.driver,
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
  );
  await sleep(300);
  const file = path.join(SHOTS, `editing-${name}.png`);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

/** The centre of the first element matching `selector`, in window (and screen) pixels. */
async function centreOf(selector) {
  const box = await waitInPage(
    `const element = document.querySelector(${JSON.stringify(selector)});
     if (!element) return null;
     element.scrollIntoView({ block: "nearest" });
     const r = element.getBoundingClientRect();
     return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
    selector,
  );
  return [box.x, box.y];
}

async function clickOn(selector, button = "1") {
  const [x, y] = await centreOf(selector);
  xdotool("mousemove", String(x), String(y));
  await sleep(100);
  xdotool("click", button);
  await sleep(200);
}

const row = (track) => `.crate-list > button[data-track="${track}"]`;
const tab = (crate) => `.crate-tabs button[data-crate="${crate}"]`;
const menuItem = (label) =>
  `[...document.querySelectorAll(".library-context-menu button")].find((b) => b.textContent.startsWith(${JSON.stringify(label)}))`;

async function clickMenuItem(label) {
  await waitInPage(`return !!${menuItem(label)};`, `the menu item ${label}`);
  const box = await inPage(
    run.driver,
    `const r = ${menuItem(label)}.getBoundingClientRect();
     return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`,
  );
  xdotool("mousemove", String(box.value[0]), String(box.value[1]));
  await sleep(100);
  xdotool("click", "1");
}

const tracksOnDisk = (crate) =>
  readdirSync(crateFolder(run.home, crate))
    .filter((name) => name.endsWith(".wav"))
    .sort();

function orderOnDisk(crate) {
  try {
    return JSON.parse(
      readFileSync(
        path.join(crateFolder(run.home, crate), ".corvalane-order.json"),
        "utf8",
      ),
    );
  } catch {
    return null;
  }
}

const shownRows = `return [...document.querySelectorAll(".crate-list > button[data-track]")].map((b) => b.dataset.track).join("|");`;

async function openCrate(crate) {
  await clickOn(tab(crate));
  await waitInPage(
    `return document.querySelector(".crate-tabs .active")?.dataset.crate === ${JSON.stringify(crate)};`,
    `the crate ${crate}`,
  );
}

/** Presses on a row's drag handle, moves there in small steps, and lets go. */
async function dragHandle(track, target) {
  const [fromX, fromY] = await centreOf(`${row(track)} .drag-handle`);
  const [toX, toY] = await centreOf(target);
  xdotool("mousemove", String(fromX), String(fromY));
  await sleep(100);
  xdotool("mousedown", "1");
  await sleep(100);
  const steps = 10;
  for (let i = 1; i <= steps; i++) {
    const x = Math.round(fromX + ((toX - fromX) * i) / steps);
    const y = Math.round(fromY + ((toY - fromY) * i) / steps);
    xdotool("mousemove", String(x), String(y));
    await sleep(30);
  }
  await waitInPage(
    `return document.querySelector(${JSON.stringify(target)}).classList.contains("drop-target");`,
    "the drop target's mark",
  );
}

test("a refused track rename says why and keeps the dialog open", async (t) => {
  // First, while nothing has changed on disk: a listing after a change ends in "READY".
  await openCrate("Warmup");
  await clickOn(row("Charlie.wav"), "3");
  await clickMenuItem("RENAME");
  await waitInPage(
    `const field = document.querySelector(".library-dialog input");
     return field && document.activeElement === field && field.value === "Charlie";`,
    "the rename dialog",
  );
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "20", "Delta");
  xdotool("key", "Return");
  const status = await waitInPage(
    `return document.querySelector(".crate-status")?.textContent;`,
    "the refusal",
  );
  assert.equal(status, "RENAME FAILED: A track with that name already exists");
  const open = await inPage(
    run.driver,
    `return document.querySelector(".library-dialog input")?.value;`,
  );
  assert.equal(open.value, "Delta");
  assert.deepEqual(tracksOnDisk("Warmup"), CRATES.Warmup);
  xdotool("mousemove", "1700", "1000"); // no tooltip over the shot
  t.diagnostic(`screenshot ${await shot("1-rename-refused")}`);
  xdotool("key", "Escape");
  await waitInPage(
    `return !document.querySelector(".library-dialog");`,
    "the dialog to close",
  );
});

test("right-click MOVE TO CRATE moves the track to the other crate on disk", async (t) => {
  await openCrate("Warmup");
  await clickOn(row("Bravo.wav"), "3");
  await waitInPage(
    `return !!document.querySelector(".library-context-menu");`,
    "the track menu",
  );
  t.diagnostic(`screenshot ${await shot("2-track-menu")}`);
  await clickMenuItem("MOVE TO CRATE");
  const choice = await waitInPage(
    `const select = document.querySelector(".library-dialog select");
     return select && document.activeElement === select && select.value;`,
    "the move dialog",
  );
  assert.equal(choice, "Peak");
  t.diagnostic(`screenshot ${await shot("3-move-dialog")}`);
  await clickOn(".library-dialog button.primary");
  // The source's order file is the move's last write.
  await waitFor(
    () =>
      orderOnDisk("Warmup")?.join("|") === "Alpha.wav|Charlie.wav|Delta.wav",
    "the order of Warmup without Bravo.wav",
  );
  assert.deepEqual(tracksOnDisk("Peak"), [
    "Bravo.wav",
    "Echo.wav",
    "Foxtrot.wav",
  ]);
  assert.deepEqual(tracksOnDisk("Warmup"), [
    "Alpha.wav",
    "Charlie.wav",
    "Delta.wav",
  ]);
  assert.deepEqual(orderOnDisk("Peak"), [
    "Echo.wav",
    "Foxtrot.wav",
    "Bravo.wav",
  ]);
  await waitInPage(
    `return !document.querySelector(".library-dialog") && (() => { ${shownRows} })() === "Alpha.wav|Charlie.wav|Delta.wav";`,
    "the rows without Bravo.wav",
  );
});

test("F2 on the crate tabs renames the crate's folder", async (t) => {
  await openCrate("Peak");
  xdotool("key", "F2");
  const value = await waitInPage(
    `const field = document.querySelector(".library-dialog input");
     return field && document.activeElement === field && field.value;`,
    "the rename dialog",
  );
  assert.equal(value, "Peak");
  xdotool("key", "ctrl+a");
  xdotool("type", "--delay", "20", "Peak Time");
  t.diagnostic(`screenshot ${await shot("4-crate-rename")}`);
  xdotool("key", "Return");
  await waitFor(
    () => existsSync(crateFolder(run.home, "Peak Time")),
    "the renamed folder",
  );
  assert.equal(existsSync(crateFolder(run.home, "Peak")), false);
  assert.deepEqual(tracksOnDisk("Peak Time"), [
    "Bravo.wav",
    "Echo.wav",
    "Foxtrot.wav",
  ]);
  await waitInPage(
    `return document.querySelector(".crate-tabs .active")?.dataset.crate === "Peak Time";`,
    "the renamed tab, active",
  );
});

test("Shift+Down moves the selected track, and the order file follows", async (t) => {
  await openCrate("Warmup");
  await clickOn(row("Alpha.wav"));
  xdotool("key", "shift+Down");
  await waitFor(
    () =>
      orderOnDisk("Warmup")?.join("|") === "Charlie.wav|Alpha.wav|Delta.wav",
    "the saved order",
  );
  const shown = await inPage(
    run.driver,
    `return [(() => { ${shownRows} })(), document.querySelector(".crate-list > button.active")?.dataset.track];`,
  );
  assert.deepEqual(shown.value, [
    "Charlie.wav|Alpha.wav|Delta.wav",
    "Alpha.wav",
  ]);
  t.diagnostic(`screenshot ${await shot("5-shift-down")}`);
});

test("a track dragged by its handle onto a row reorders, and onto another crate's tab moves", async (t) => {
  await dragHandle("Delta.wav", row("Charlie.wav"));
  t.diagnostic(`screenshot ${await shot("6-drag-row")}`);
  xdotool("mouseup", "1");
  await waitFor(
    () =>
      orderOnDisk("Warmup")?.join("|") === "Delta.wav|Charlie.wav|Alpha.wav",
    "the order after the drag",
  );

  await dragHandle("Alpha.wav", tab("Peak Time"));
  t.diagnostic(`screenshot ${await shot("7-drag-tab")}`);
  xdotool("mouseup", "1");
  await waitFor(
    () => orderOnDisk("Warmup")?.join("|") === "Delta.wav|Charlie.wav",
    "the order of Warmup without Alpha.wav",
  );
  assert.deepEqual(tracksOnDisk("Warmup"), ["Charlie.wav", "Delta.wav"]);
  assert.ok(tracksOnDisk("Peak Time").includes("Alpha.wav"));
  assert.equal(orderOnDisk("Peak Time").at(-1), "Alpha.wav");
  await waitInPage(
    `return (() => { ${shownRows} })() === "Delta.wav|Charlie.wav" && !document.querySelector(".dragging, .drop-target");`,
    "the rows after the move",
  );
});
