// The mouse never takes the keyboard from the decks: after a click on any console control
// the deck keys act; a projector scene picked with the mouse keeps its scene under letter
// keys; Return never presses a clicked toggle; the delete dialog answers Escape and Enter;
// "/" reaches the search on a layout where it is typed with Shift.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { addDrumTrack, crateFolder } from "./drums.mjs";
import { withGrid } from "./grids.mjs";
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
import { loadOnDeck } from "./tone.mjs";

const CRATE = "Beats";
const TRACK_A = "Alpha - Kicks.wav";
const TRACK_B = "Bravo - Kicks.wav";
const SPARE = "Spare - Kicks.wav";
const SHOTS = path.join(repo, "build/e2e");
let run;

before(async () => {
  const home = tempFolder("home");
  addDrumTrack(home, CRATE, TRACK_A, { seconds: 60, bpm: 120 });
  addDrumTrack(home, CRATE, TRACK_B, { seconds: 60, bpm: 126 });
  addDrumTrack(home, CRATE, SPARE, { seconds: 10, bpm: 120 });
  run = await startConsole({ home });
  for (const [deck, track, bpm] of [
    ["A", TRACK_A, 120],
    ["B", TRACK_B, 126],
  ]) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, track));
    assert.equal(loaded.error, undefined, loaded.error);
    await inPage(run.driver, withGrid(deck, bpm, 0));
  }
  mkdirSync(SHOTS, { recursive: true });
  focusMainWindow();
});
after(async () => {
  execFileSync("setxkbmap", ["us"]);
  await run?.stop();
});

const page = async (body) => {
  const answer = await inPage(run.driver, body);
  assert.equal(answer.error, undefined, answer.error);
  return answer.value;
};

/** What the keys under test change: transport, sync, crossfader, scene and overlays. */
const consoleState = () =>
  page(`const decks = window.__corvalaneDecks;
    const body = document.body.classList;
    return {
      playingA: decks.A.snapshot().playing, playingB: decks.B.snapshot().playing,
      syncedA: decks.A.snapshot().synced,
      mix: Number(document.querySelector('input[aria-label="Crossfader"]').value),
      crossfaderOn: !document.querySelector('.center-crossfader').classList.contains('off'),
      projector: document.querySelector('.projector-controls.live') !== null,
      scene: document.querySelector('.projector-controls select')?.value ?? null,
      overlays: ['help-open', 'quick-load-open', 'library-mode'].filter((name) => body.contains(name)),
      menu: document.querySelector('[role="menu"]') !== null,
      nudging: document.querySelector('.deck-nudge.active') !== null,
      focused: document.activeElement?.tagName ?? null,
    };`);

async function clickAt([x, y]) {
  xdotool("mousemove", String(x), String(y));
  await sleep(80);
  xdotool("click", "1");
  await sleep(250);
}

async function centreOf(selector) {
  return page(`const element = document.querySelector(${JSON.stringify(selector)});
    if (!element) throw new Error("no element " + ${JSON.stringify(selector)});
    const r = element.getBoundingClientRect();
    return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
}

const press = async (...keys) => {
  xdotool("key", "--delay", "60", ...keys);
  await sleep(300);
};

/** Presses a key and waits until `changed` holds for the console state (or says what it saw). */
async function pressUntil(keys, changed, what) {
  const before = await consoleState();
  await press(...keys);
  for (let i = 0; i < 40; i++) {
    const now = await consoleState();
    if (changed(now, before)) return now;
    await sleep(100);
  }
  assert.fail(
    `${keys.join(" ")} did not act (${what}): ${JSON.stringify(await consoleState())}`,
  );
}

/** Loads a deck's track again with its grid: a load is what ends sync. */
async function loadAgain(deck) {
  const [track, bpm] = deck === "A" ? [TRACK_A, 120] : [TRACK_B, 126];
  await page(loadOnDeck(deck, CRATE, track));
  await page(withGrid(deck, bpm, 0));
}

/** S, L, Shift+A and the arrows all act; play is undone again, sync by a load. */
async function deckKeysAct(where) {
  for (const key of ["s", "l"]) {
    const field = key === "s" ? "playingA" : "playingB";
    await pressUntil(
      [key],
      (now, was) => now[field] !== was[field],
      `${key} ${where}`,
    );
    await pressUntil(
      [key],
      (now, was) => now[field] !== was[field],
      `${key} again ${where}`,
    );
  }
  if ((await consoleState()).syncedA) await loadAgain("A");
  await pressUntil(["shift+a"], (now) => now.syncedA, `Shift+A ${where}`);
  // In nudge mode the arrows jog; Escape turns it off and they move the crossfader.
  if ((await consoleState()).nudging) await press("Escape");
  const state = await consoleState();
  if (state.crossfaderOn) {
    const step = state.mix >= 95 ? "Left" : "Right";
    await pressUntil(
      [step],
      (now, was) => now.mix !== was.mix,
      `${step} ${where}`,
    );
  }
}

/** Closes whatever a click opened, as a user would: Escape, or MIX for the library view. */
async function backToTheConsole() {
  for (let i = 0; i < 3; i++) {
    const state = await consoleState();
    if (state.overlays.includes("library-mode")) {
      await clickAt(await centreOf(".view-switch button:last-child"));
    } else if (state.overlays.length > 0 || state.menu) {
      await press("Escape");
    } else return;
  }
}

/** Opens the projector with a click on its toggle and puts its window beside the console. */
async function openProjector() {
  await clickAt(await centreOf(".projector-toggle"));
  await pollPage(
    run.driver,
    "return document.querySelector('.projector-controls.live') !== null;",
    "the projector",
  );
  // Without a window manager the projector opens over the console: move it aside.
  let moved = false;
  for (let i = 0; i < 50 && !moved; i++) {
    const ids = xdotool(
      "search",
      "--onlyvisible",
      "--name",
      "^Corvalane Projector$",
    );
    for (const id of ids.split("\n").filter(Boolean)) {
      xdotool("windowmove", id, "1450", "700");
      moved = true;
    }
    if (!moved) await sleep(100);
  }
  assert.ok(moved, "the projector window did not show");
  await sleep(300);
  focusMainWindow();
}

async function closeProjector() {
  await clickAt(await centreOf(".projector-toggle"));
  await pollPage(
    run.driver,
    "return document.querySelector('.projector-controls.live') === null;",
    "closed",
  );
}

test("a projector scene picked with the mouse keeps the deck keys, and letters leave the scene", async () => {
  await openProjector();
  const before = await consoleState();
  // The list opens on the click; the arrow and Return choose in it, not on the decks.
  await clickAt(await centreOf(".projector-controls select"));
  // A busy machine may take a while to show the list and pass the choice on: wait for it.
  const picked = await pressUntil(
    ["Down", "Return"],
    (now) => now.scene !== before.scene,
    "the open list takes the arrow and Return",
  );
  assert.equal(picked.playingA, before.playingA);
  execFileSync("import", [
    "-window",
    "root",
    "-crop",
    "1440x960+0+0",
    path.join(SHOTS, "focus-scene-picked.png"),
  ]);
  // F, L and A were scene names' first letters to a focused select.
  await press("f");
  await deckKeysAct("after a scene was picked");
  assert.equal(
    (await consoleState()).scene,
    picked.scene,
    "letters changed the scene",
  );
});

test("Return after a click on the projector toggle keeps the projector open", async () => {
  assert.equal((await consoleState()).projector, true);
  // A click that closes, then one that opens again: the toggle was the last thing clicked.
  await closeProjector();
  await openProjector();
  await press("Return");
  await sleep(500);
  assert.equal(
    (await consoleState()).projector,
    true,
    "Return pressed the toggle",
  );
  await deckKeysAct("after the projector toggle");
  await closeProjector();
});

test("after a click on every console control, S, L, Shift+A and the arrows act", async () => {
  // Every visible control of the console, named by a selector of its own.
  const controls = await page(`
    const visible = (e) => { const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.bottom <= innerHeight && r.right <= innerWidth && !e.disabled; };
    const all = [...document.querySelectorAll('header button, header select, main button, main select, main input[type="range"], main [role="tab"]')]
      .filter((e) => visible(e) && !e.closest('.projector-controls'));
    all.forEach((e, i) => e.setAttribute('data-walk', String(i)));
    return all.map((e, i) => ({ i, label: (e.getAttribute('aria-label') || e.textContent || e.tagName).trim().slice(0, 30) }));`);
  assert.ok(controls.length >= 20, `only ${controls.length} controls found`);
  const failures = [];
  for (const { i, label } of controls) {
    const selector = `[data-walk="${i}"]`;
    const present = await page(
      `return document.querySelector(${JSON.stringify(selector)}) !== null;`,
    );
    if (!present) continue;
    await clickAt(await centreOf(selector));
    // A select's list is open now: a choice in it is the rest of the mouse choice.
    const isSelect = await page(
      `return document.querySelector(${JSON.stringify(selector)}).tagName === "SELECT";`,
    );
    if (isSelect) await press("Down", "Return");
    await backToTheConsole();
    // The page may take a moment to hear the click on a busy machine.
    let state = await consoleState();
    for (let wait = 0; wait < 30 && state.focused !== "BODY"; wait++) {
      await sleep(100);
      state = await consoleState();
    }
    if (state.focused !== "BODY")
      failures.push(`${label}: focus stayed on ${state.focused}`);
  }
  // The walk may have switched the crossfader off in the settings or paused a deck: the keys
  // are checked against whatever state it left.
  execFileSync("import", [
    "-window",
    "root",
    "-crop",
    "1440x960+0+0",
    path.join(SHOTS, "focus-after-walk.png"),
  ]);
  assert.deepEqual(failures, []);
  await deckKeysAct("after the walk");
});

test("the delete dialog cancels on Escape and deletes on Enter", async () => {
  await clickAt(await centreOf(".view-switch button:first-child"));
  await pollPage(
    run.driver,
    "return document.body.classList.contains('library-mode');",
    "the library view",
  );
  await clickAt(await centreOf(`.crate-list > button[data-track="${SPARE}"]`));
  const dialog = `return document.querySelector('.library-dialog') !== null;`;
  await press("BackSpace");
  await pollPage(run.driver, dialog, "the delete dialog");
  execFileSync("import", [
    "-window",
    "root",
    "-crop",
    "1440x960+0+0",
    path.join(SHOTS, "focus-delete-dialog.png"),
  ]);
  await press("Escape");
  await pollPage(
    run.driver,
    "return document.querySelector('.library-dialog') === null;",
    "Escape to cancel",
  );
  assert.ok(
    existsSync(path.join(crateFolder(run.home, CRATE), SPARE)),
    "Escape deleted the track",
  );
  assert.ok(
    (await consoleState()).overlays.includes("library-mode"),
    "Escape left the library",
  );
  await press("BackSpace");
  await pollPage(run.driver, dialog, "the delete dialog again");
  await press("Return");
  await pollPage(
    run.driver,
    "return document.querySelector('.library-dialog') === null;",
    "Enter to delete",
  );
  for (
    let i = 0;
    i < 50 && existsSync(path.join(crateFolder(run.home, CRATE), SPARE));
    i++
  )
    await sleep(100);
  assert.ok(
    !existsSync(path.join(crateFolder(run.home, CRATE), SPARE)),
    "Enter did not delete",
  );
});

test('"/" focuses the search where it is typed with Shift (German layout: Shift+7)', async () => {
  assert.ok((await consoleState()).overlays.includes("library-mode"));
  await page("document.activeElement?.blur(); return true;");
  execFileSync("setxkbmap", ["de"]);
  try {
    await sleep(300);
    // xdotool types the slash as the layout does: Shift with the 7 key.
    await press("slash");
    await pollPage(
      run.driver,
      "return document.activeElement?.matches('input[type=search], input[type=text]') === true;",
      "the search field to take the focus",
    );
  } finally {
    execFileSync("setxkbmap", ["us"]);
  }
});
