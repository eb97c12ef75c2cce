// Bringing music in, in the real application under Xvfb: a folder chosen in the GTK
// chooser becomes a crate, and folders and tracks dragged from a small GTK drag source
// (the file manager's stand-in) onto the console become crates or join the crate whose
// tab they are dropped on.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { drumLoop, stereoWav, addDrumTrack, crateFolder } from "./drums.mjs";
import {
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
const DRAG_SOURCE =
  process.env.CORVALANE_DRAG_SOURCE ?? path.join(repo, "build/e2e-drag-source");

// Records the shell's drop events, the import progress records and the texts the progress
// strip shows (a fast copy may end before the strip paints a frame of it).
const RECORDER = `
  if (window.__drops) return true;
  window.__drops = [];
  window.__imports = [];
  window.__strip = [];
  const deliver = window.__corvalaneEvent;
  window.__corvalaneEvent = (event, payload) => {
    if (event === 'corvalane://drag-drop') window.__drops.push(payload);
    if (event === 'corvalane-starter-crate') window.__imports.push(payload);
    return deliver(event, payload);
  };
  const watch = () => {
    const strip = document.querySelector('.starter-downloads');
    const text = strip ? strip.textContent : '';
    if (window.__strip.at(-1) !== text) window.__strip.push(text);
  };
  new MutationObserver(watch).observe(document.body, { subtree: true, childList: true, characterData: true });
  return true;`;

let run;
let sources;
before(async () => {
  const home = tempFolder("home");
  sources = path.join(home, "sources");
  const track = (folder, name, bpm) => {
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      path.join(folder, name),
      stereoWav(drumLoop({ seconds: 8, bpm })),
    );
  };
  track(path.join(sources, "Techno"), "Warehouse.wav", 130);
  track(path.join(sources, "Techno", "B-sides"), "Tunnel.wav", 132);
  // Enough to copy that the strip has something to show while it runs.
  for (let i = 1; i <= 24; i++) {
    track(
      path.join(sources, "Techno", "Long"),
      `Long ${String(i).padStart(2, "0")}.wav`,
      128,
    );
  }
  track(path.join(sources, "Dub"), "Echo.wav", 120);
  track(sources, "Loose One.wav", 124);
  track(sources, "Loose Two.wav", 126);
  addDrumTrack(home, "House", "Jack.wav", { seconds: 6, bpm: 122 });
  run = await startConsole({ home });
  mkdirSync(SHOTS, { recursive: true });
  await inPage(run.driver, RECORDER);
});
after(async () => run.stop());

/** The visible windows titled so, or null. */
function visible(title) {
  try {
    return xdotool("search", "--onlyvisible", "--name", title);
  } catch {
    return null;
  }
}

// The whole screen (the chooser and the drag source are windows of their own), once the
// page has painted what it holds and the window system has the frame.
async function rootShot(name) {
  await inPage(
    run.driver,
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
  );
  await sleep(400);
  const file = path.join(SHOTS, name);
  execFileSync("import", ["-window", "root", file]);
  return file;
}

const waitInPage = (body, what, timeoutMs) =>
  pollPage(run.driver, body, what, { timeoutMs, everyMs: 50 });

const tabs = `[...document.querySelectorAll(".crate-tabs button")].map((b) => b.dataset.crate)`;
const takeDrops = async () =>
  (
    await inPage(
      run.driver,
      "const d = window.__drops; window.__drops = []; return d;",
    )
  ).value;

async function showLibrary() {
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
  await waitInPage(`return ${tabs}.includes("House");`, "the crate tabs");
}

test("a folder chosen in the GTK chooser becomes a crate, the strip copying meanwhile", async (t) => {
  await showLibrary();
  await inPage(run.driver, `window.__strip = []; window.__imports = [];`);
  await inPage(
    run.driver,
    `document.querySelector(".add-music-button").click();`,
  );
  const item = await waitInPage(
    `const item = [...document.querySelectorAll(".add-music-menu [role=menuitem]")]
       .find((b) => b.textContent.startsWith("From a folder on your"));
     return item && item.textContent;`,
    "the folder item",
  );
  assert.equal(item, "From a folder on your computer…");
  t.diagnostic(`screenshot ${await rootShot("folder-add-music-menu.png")}`);
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".add-music-menu [role=menuitem]")]
       .find((b) => b.textContent.startsWith("From a folder")).click();`,
  );
  // GTK's own chooser, modal over the console.
  const chooser = await pollUntil(
    () => visible("^Choose a folder of music$"),
    "the chooser",
  );
  const dialog = chooser.split("\n")[0];
  await sleep(500);
  t.diagnostic(`screenshot ${await rootShot("folder-pick-chooser.png")}`);
  xdotool("windowfocus", dialog);
  await sleep(200);
  xdotool("key", "ctrl+l");
  await sleep(200);
  xdotool("type", "--delay", "5", path.join(sources, "Techno"));
  await sleep(200);
  // The location entry may first complete the name to "Techno/"; Return again chooses it.
  for (
    let attempt = 0;
    attempt < 3 && visible("^Choose a folder of music$");
    attempt++
  ) {
    xdotool("key", "Return");
    await sleep(700);
  }
  assert.equal(
    visible("^Choose a folder of music$"),
    null,
    "the chooser is still open",
  );

  await waitInPage(
    `return ${tabs}.includes("Techno");`,
    "the crate Techno",
    30000,
  );
  // The copy reported its progress under its crate's name to the end, and the strip let
  // it go.
  const records = await waitInPage(
    `const records = window.__imports.filter((r) => r.crateName === "Techno");
     const strip = document.querySelector(".starter-downloads")?.textContent ?? "";
     return records.at(-1)?.state === "done" && strip === "" && records;`,
    "the copy's records to end and the strip to clear",
    30000,
  );
  t.diagnostic(`strip texts: ${JSON.stringify((await inPage(run.driver, "return window.__strip;")).value)}`);
  assert.ok(records[0].id.startsWith("folder-"), records[0].id);
  assert.ok(records.every((r) => r.id === records[0].id));
  assert.deepEqual([...new Set(records.map((r) => r.state))], ["downloading", "done"]);
  const received = records.map((r) => r.received);
  assert.ok(received.every((bytes, i) => i === 0 || bytes >= received[i - 1]), `${received}`);
  assert.ok(received.at(-1) > 0 && received.at(-1) === records.at(-1).totalBytes);
  const copied = readdirSync(crateFolder(run.home, "Techno")).sort();
  assert.equal(copied.length, 27);
  assert.ok(copied.includes("Warehouse.wav") && copied.includes("Tunnel.wav"));
  await inPage(
    run.driver,
    `document.querySelector('.crate-tabs button[data-crate="Techno"]').click();`,
  );
  await waitInPage(
    `return document.querySelectorAll(".crate-list > button[data-track]").length === 26;`,
    "the rows of Techno",
  );
  t.diagnostic(`screenshot ${await rootShot("folder-pick-crate.png")}`);
});

/** Starts the drag source right of the console, offering `paths`. */
async function dragSource(paths) {
  const source = spawn(DRAG_SOURCE, ["1560", "120", ...paths], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  await new Promise((resolve, reject) => {
    source.stdout.once("data", resolve);
    source.once("exit", (code) =>
      reject(new Error(`the drag source ended (${code})`)),
    );
  });
  await pollUntil(
    () => visible("^Corvalane drag source$"),
    "the drag source window",
  );
  await sleep(300);
  return {
    async stop() {
      source.kill();
      await new Promise((resolve) =>
        source.exitCode !== null ? resolve() : source.once("exit", resolve),
      );
    },
  };
}

/** Presses on the drag source and moves the pointer along `points` (screen pixels). */
async function dragThrough(points) {
  xdotool("mousemove", "1680", "200");
  await sleep(150);
  xdotool("mousedown", "1");
  await sleep(150);
  // Past GTK's drag threshold first, then on in small steps so XDND sees the motion.
  let [x, y] = [1680, 200];
  for (const [toX, toY] of points) {
    const steps = 12;
    for (let i = 1; i <= steps; i++) {
      const px = Math.round(x + ((toX - x) * i) / steps);
      const py = Math.round(y + ((toY - y) * i) / steps);
      xdotool("mousemove", String(px), String(py));
      await sleep(25);
    }
    [x, y] = [toX, toY];
    await sleep(250);
  }
}

// XDND sends the next position only once the target has answered the last one, so on a
// busy machine the final steps of a drag may never reach the console: nudge the pointer
// until the console has heard it at (x, y).
async function settleAt(x, y) {
  const heard = () =>
    inPage(
      run.driver,
      `const moves = window.__drops.filter((d) => d.type === "enter" || d.type === "over");
       return moves.at(-1)?.position ?? null;`,
    ).then((answer) => answer.value);
  for (let attempt = 0; attempt < 20; attempt++) {
    const position = await heard();
    if (position?.x === x && position?.y === y) return;
    xdotool("mousemove", String(x + 1), String(y));
    await sleep(100);
    xdotool("mousemove", String(x), String(y));
    await sleep(300);
  }
  assert.fail(`the console never heard the drag at ${x}, ${y}: ${JSON.stringify(await heard())}`);
}

async function release() {
  xdotool("mouseup", "1");
  await sleep(600);
}

async function centreOf(selector) {
  const box = await inPage(
    run.driver,
    `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
     return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };`,
  );
  return [box.value.x, box.value.y];
}

test("a drag that leaves the window imports nothing", async () => {
  await showLibrary();
  await takeDrops();
  const source = await dragSource([path.join(sources, "Dub")]);
  try {
    await dragThrough([[700, 600]]);
    const overlay = await waitInPage(
      `return document.querySelector(".folder-drop p")?.textContent;`,
      "the drop overlay",
    );
    assert.equal(overlay, "Drop a folder to make it a crate");
    await dragThrough([[1680, 200]]); // back onto the source, and let go there
    await release();
  } finally {
    await source.stop();
  }
  await waitInPage(
    `return !document.querySelector(".folder-drop");`,
    "the overlay to go",
  );
  const drops = await takeDrops();
  assert.equal(drops.filter((d) => d.type === "drop").length, 0);
  assert.equal(drops.at(-1).type, "leave");
  await sleep(500);
  assert.equal(existsSync(crateFolder(run.home, "Dub")), false);
});

test("a folder dropped beside the tabs becomes a crate: one drop, at the release point", async (t) => {
  await showLibrary();
  await takeDrops();
  const source = await dragSource([path.join(sources, "Dub")]);
  const [x, y] = [720, 640];
  try {
    await dragThrough([[x, y]]);
    await settleAt(x, y);
    await waitInPage(
      `return document.querySelector(".folder-drop");`,
      "the drop overlay",
    );
    t.diagnostic(`screenshot ${await rootShot("folder-drop-overlay.png")}`);
    await release();
  } finally {
    await source.stop();
  }
  await waitInPage(`return ${tabs}.includes("Dub");`, "the crate Dub");
  const drops = (await takeDrops()).filter((d) => d.type === "drop");
  assert.equal(drops.length, 1);
  assert.deepEqual(drops[0].paths, [path.join(sources, "Dub")]);
  assert.deepEqual(drops[0].position, { x, y });
  assert.deepEqual(readdirSync(crateFolder(run.home, "Dub")).sort(), [
    ".corvalane-order.json",
    "Echo.wav",
  ]);
});

test("tracks dropped on a highlighted crate tab join that crate", async (t) => {
  await showLibrary();
  await takeDrops();
  const [x, y] = await centreOf('.crate-tabs button[data-crate="House"]');
  const loose = [
    path.join(sources, "Loose One.wav"),
    path.join(sources, "Loose Two.wav"),
  ];
  const source = await dragSource(loose);
  try {
    await dragThrough([
      [x + 80, y + 200],
      [x, y],
    ]);
    await settleAt(x, y);
    const highlight = await waitInPage(
      `const lit = [...document.querySelectorAll(".folder-drop-target")].map((e) => e.dataset.crate);
       return lit.length > 0 && { lit, text: document.querySelector(".folder-drop p").textContent };`,
      "the highlighted tab",
    );
    assert.deepEqual(highlight, { lit: ["House"], text: "Add to House" });
    t.diagnostic(`screenshot ${await rootShot("folder-drop-tab.png")}`);
    await release();
  } finally {
    await source.stop();
  }
  await pollUntil(
    () =>
      readdirSync(crateFolder(run.home, "House")).filter((f) =>
        f.endsWith(".wav"),
      ).length === 3,
    "the tracks in House",
  );
  const drops = (await takeDrops()).filter((d) => d.type === "drop");
  assert.equal(drops.length, 1);
  assert.deepEqual(drops[0].paths, loose);
  assert.deepEqual(drops[0].position, { x, y });
  const lit = await inPage(
    run.driver,
    `return document.querySelectorAll(".folder-drop-target").length;`,
  );
  assert.equal(lit.value, 0);
  await inPage(
    run.driver,
    `document.querySelector('.crate-tabs button[data-crate="House"]').click();`,
  );
  await waitInPage(
    `return document.querySelectorAll(".crate-list > button[data-track]").length === 3;`,
    "the rows of House",
  );
  xdotool("mousemove", "1700", "900"); // no tooltip over the shot
  t.diagnostic(`screenshot ${await rootShot("folder-drop-added.png")}`);
});
