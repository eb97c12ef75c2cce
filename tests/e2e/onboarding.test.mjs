// The first run in the real application: a fresh HOME gets the Learn crate and the
// "Get started" card, whose steps are followed with xdotool through the native key
// monitor; a restart shows the coach line instead; a card closed early comes back only from
// the ? guide; a HOME that already holds a crate is left alone. Screenshots go to
// CORVALANE_SHOTS (build/e2e unless told) as onboarding-*.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, existsSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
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
const WARM_UP = "Corvalane - Warm Up.mp3";
const NIGHT_SHIFT = "Corvalane - Night Shift.mp3";

const library = (home) => path.join(home, "Music", "Corvalane Crates");
const state = (run) =>
  JSON.parse(readFileSync(path.join(run.dataDir, "onboarding.json"), "utf8"));

/** The console window as X draws it, card and all. */
function screenshot(name) {
  mkdirSync(SHOTS, { recursive: true });
  const file = path.join(SHOTS, `onboarding-${name}.png`);
  const ids = xdotool("search", "--onlyvisible", "--name", "^Corvalane$").split(
    "\n",
  );
  execFileSync("import", ["-window", ids[ids.length - 1], file]);
  return file;
}

/** Polls `body` (page code returning a value) until it returns something truthy. */
const waitInPage = (run, body, what, timeoutMs) =>
  pollPage(run.driver, body, what, { timeoutMs });

/** The card as shown: counter and step text, or null when there is none. */
const CARD = `const card = document.querySelector("aside.get-started");
  return card && {
    counter: card.querySelector(".get-started-count").textContent,
    title: card.querySelector(".get-started-step > b, .get-started-finished > b")?.textContent,
    text: card.querySelector(".get-started-step, .get-started-finished").textContent,
    ticked: card.querySelector(".get-started-step.ticked") !== null,
  };`;

const card = async (run) => (await inPage(run.driver, CARD)).value;

/** Waits until the card shows step `counter`, and returns it. */
const cardAt = (run, counter, timeoutMs = 20000) =>
  waitInPage(
    run,
    `const shown = (() => { ${CARD} })(); return shown?.counter === ${JSON.stringify(counter)} && shown;`,
    `the card at ${counter}`,
    timeoutMs,
  );

/** Waits for the painted frame, so a screenshot shows what the page holds. */
const painted = (run) =>
  inPage(
    run.driver,
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
  );

const coach = async (run) =>
  (
    await inPage(
      run.driver,
      `return document.querySelector("footer .coach").textContent;`,
    )
  ).value;

/** Analysis children started for a track under `home`. */
function analysisChildren(home) {
  try {
    return execFileSync(
      "pgrep",
      ["-f", "--", `--corvalane-analyze-beats ${home}`],
      {
        encoding: "utf8",
      },
    ).trim();
  } catch {
    return "";
  }
}

/** Quick-load rows (track names) as the drawer lists them, and the selected one. */
const DRAWER = `const rows = [...document.querySelectorAll(".workspace-view.quick-load .crate-list > button[data-track]")];
  const crate = document.querySelector(".workspace-view.quick-load .crate-tabs .active")?.dataset.crate;
  return rows.length > 0 && {
    crate,
    rows: rows.map((row) => row.dataset.track),
    selected: rows.find((row) => row.classList.contains("active"))?.dataset.track,
  };`;

/** Opens the quick-load drawer with SPACE and picks `track` of the Learn crate. */
async function pickInDrawer(run, track) {
  xdotool("key", "space");
  let drawer = await waitInPage(run, DRAWER, "the quick-load drawer");
  assert.equal(drawer.crate, "Learn");
  assert.deepEqual(drawer.rows, [WARM_UP, NIGHT_SHIFT]);
  for (let i = 0; i < 4 && drawer.selected !== track; i++) {
    xdotool("key", "Down");
    await sleep(150);
    drawer = (await inPage(run.driver, DRAWER)).value;
  }
  assert.equal(drawer.selected, track);
  return drawer;
}

const deckState = (
  deck,
) => `const panel = document.querySelector(".deck.deck-${deck}");
  const state = window.__corvalaneDecks?.${deck.toUpperCase()}?.state();
  return state && {
    status: state.status,
    bpm: panel.querySelector('input[aria-label="Deck BPM"]').value,
  };`;

test("a fresh HOME: the Learn crate and the card, followed step by step to a first mix", async (t) => {
  let run = await startConsole({ onboarding: null });
  try {
    // First run built the crate before the window opened.
    assert.deepEqual(state(run), { guide: "pending", learnCrate: "Learn" });
    const crate = path.join(library(run.home), "Learn");
    assert.deepEqual(readdirSync(crate).sort(), [
      ".corvalane-order.json",
      "CREDITS.txt",
      NIGHT_SHIFT,
      WARM_UP,
    ]);
    const cacheFolder = path.join(run.dataDir, "analysis-cache", "meter-line");
    const seeded = Object.fromEntries(
      readdirSync(cacheFolder).map((file) => [
        file,
        readFileSync(path.join(cacheFolder, file), "utf8"),
      ]),
    );
    assert.equal(Object.keys(seeded).length, 2);

    let shown = await cardAt(run, "1 of 7");
    assert.equal(shown.title, "Load a track");
    assert.match(shown.text, /“Warm Up” from Learn/);
    assert.equal(await coach(run), "");
    await painted(run);
    t.diagnostic(`screenshot ${screenshot("step1")}`);

    focusMainWindow();
    await pickInDrawer(run, WARM_UP);
    assert.equal(
      (
        await inPage(
          run.driver,
          `return document.querySelector("aside.get-started").className;`,
        )
      ).value,
      "get-started raised",
    );
    await painted(run);
    t.diagnostic(`screenshot ${screenshot("drawer")}`);
    // Loading a seeded track starts no analysis child.
    const children = new Set();
    xdotool("key", "1");
    const deadline = Date.now() + 30000;
    let deck;
    while (Date.now() < deadline) {
      const child = analysisChildren(run.home);
      if (child) children.add(child);
      deck = (await inPage(run.driver, deckState("a"))).value;
      if (deck?.status.startsWith("METER LINE")) break;
      await sleep(20);
    }
    assert.deepEqual([...children], [], "an analysis child ran");
    assert.match(deck.status, /^METER LINE/);
    assert.equal(deck.bpm, "122.0");
    shown = await cardAt(run, "2 of 7");
    assert.equal(shown.title, "Play Deck A");

    xdotool("key", "s");
    shown = await cardAt(run, "3 of 7");
    assert.match(shown.text, /“Night Shift” from Learn, then press 2\./);
    await pickInDrawer(run, NIGHT_SHIFT);
    xdotool("key", "2");
    shown = await cardAt(run, "4 of 7", 30000);
    assert.equal(shown.title, "Sync Deck B and start it");
    // Deck B was silenced when deck A was loaded first.
    const volumes = await inPage(
      run.driver,
      `return ["A", "B"].map((deck) => document.querySelector(\`input[aria-label="Deck \${deck} volume"]\`).value);`,
    );
    assert.deepEqual(volumes.value, ["100", "0"]);
    await painted(run);
    t.diagnostic(`screenshot ${screenshot("step4")}`);

    // Sync takes the tempo and the bar position; starting "right on a big notch" is the
    // user's timing, so a start that lands beats apart is lined up by a second sync, as the
    // coach line would say.
    xdotool("key", "shift+semicolon");
    xdotool("key", "l");
    await waitInPage(
      run,
      `return window.__corvalaneDecks.B.snapshot().playing;`,
      "deck B to play",
    );
    await sleep(1000);
    if ((await card(run)).counter === "4 of 7") {
      t.diagnostic("deck B started beats apart: synced again");
      xdotool("key", "shift+semicolon");
    }
    shown = await cardAt(run, "5 of 7");
    assert.equal(shown.title, "Bring Deck B in");

    xdotool("key", "shift+y");
    shown = await cardAt(run, "6 of 7");
    assert.equal(shown.title, "Swap the bass");

    for (
      let tap = 0;
      tap < 12 && (await card(run)).counter === "6 of 7";
      tap++
    ) {
      xdotool("key", "z");
      await sleep(250);
    }
    shown = await cardAt(run, "7 of 7");
    assert.equal(
      shown.text,
      "Fade Deck A outSlide the crossfader to B with →.",
    );

    // → moves the crossfader 5 at a time from the middle: nine presses reach 95.
    for (
      let press = 0;
      press < 12 && !(await card(run)).ticked;
      press++
    ) {
      xdotool("key", "Right");
      await sleep(150);
    }
    shown = await cardAt(run, "done");
    assert.equal(shown.title, "That’s your first mix.");
    await painted(run);
    t.diagnostic(`screenshot ${screenshot("done")}`);

    await waitInPage(
      run,
      `return document.querySelector("aside.get-started") === null;`,
      "the card to close",
      10000,
    );
    assert.deepEqual(state(run), { guide: "done", learnCrate: "Learn" });
    // The seeded entries are still the ones the load read: no analysis replaced them.
    for (const [file, text] of Object.entries(seeded)) {
      assert.equal(readFileSync(path.join(cacheFolder, file), "utf8"), text);
    }
    assert.equal(readdirSync(cacheFolder).length, 2);

    // A restart on the same storage: no card, the coach line from its first rule.
    await run.stop({ keepHome: true });
    const { home, dataDir } = run;
    run = null;
    const again = await startConsole({ home, dataDir, onboarding: null });
    try {
      const line = await waitInPage(
        again,
        `return document.querySelector("footer .coach").textContent;`,
        "the coach line",
      );
      assert.equal(
        line,
        "Start by loading a track: press Space, or click “Load a track” on a deck.",
      );
      assert.equal(await card(again), null);
      assert.deepEqual(state(again), { guide: "done", learnCrate: "Learn" });
      await painted(again);
      t.diagnostic(`screenshot ${screenshot("coach")}`);
    } finally {
      await again.stop();
    }
  } finally {
    await run?.stop();
  }
});

test("a card closed at step 2 stays closed until the ? guide asks for it", async (t) => {
  let run = await startConsole({ onboarding: null });
  try {
    await cardAt(run, "1 of 7");
    focusMainWindow();
    await pickInDrawer(run, WARM_UP);
    xdotool("key", "1");
    await cardAt(run, "2 of 7", 30000);
    await inPage(
      run.driver,
      `document.querySelector(".get-started-close").click();`,
    );
    await waitInPage(
      run,
      `return document.querySelector("aside.get-started") === null;`,
      "the card to close",
    );
    for (let i = 0; i < 20 && state(run).guide !== "dismissed"; i++)
      await sleep(100);
    assert.deepEqual(state(run), { guide: "dismissed", learnCrate: "Learn" });

    await run.stop({ keepHome: true });
    const { home, dataDir } = run;
    run = null;
    const again = await startConsole({ home, dataDir, onboarding: null });
    try {
      await waitInPage(
        again,
        `return document.querySelector("footer .coach").textContent !== "";`,
        "the coach line",
      );
      assert.equal(await card(again), null);
      focusMainWindow();
      xdotool("key", "shift+slash");
      await waitInPage(
        again,
        `return document.querySelector(".guide-get-started") !== null;`,
        "the keyboard guide",
      );
      await inPage(
        again.driver,
        `document.querySelector(".guide-get-started").click();`,
      );
      const shown = await cardAt(again, "1 of 7");
      assert.equal(shown.title, "Load a track");
      assert.equal(
        await inPage(
          again.driver,
          `return document.body.classList.contains("help-open");`,
        ).then((a) => a.value),
        false,
      );
      for (let i = 0; i < 20 && state(again).guide !== "pending"; i++)
        await sleep(100);
      assert.deepEqual(state(again), { guide: "pending", learnCrate: "Learn" });
      t.diagnostic(
        "the card is back at step 1 and the state file says pending",
      );
    } finally {
      await again.stop();
    }
  } finally {
    await run?.stop();
  }
});

test("a HOME that already holds a crate gets no Learn crate and no card", async () => {
  const home = tempFolder("home");
  addDrumTrack(home, "House", "Groove.wav", { seconds: 4, bpm: 124 });
  const run = await startConsole({ home, onboarding: null });
  try {
    // A busy machine may take a while over the first render.
    await waitInPage(
      run,
      `return document.querySelector("footer .coach").textContent !== "";`,
      "the coach line",
      40000,
    );
    assert.equal(await card(run), null);
    assert.deepEqual(
      readdirSync(library(home)).filter((name) => !name.startsWith(".")),
      ["House"],
    );
    assert.equal(existsSync(path.join(run.dataDir, "analysis-cache")), false);
    assert.deepEqual(state(run), { guide: "skipped", learnCrate: null });
  } finally {
    await run.stop();
  }
});

test("with the release host out of reach, the starter kit button says why where it is", async () => {
  // A proxy that refuses every connection stands in for a machine that is offline.
  const refused = "http://127.0.0.1:9";
  const run = await startConsole({ env: { https_proxy: refused, HTTPS_PROXY: refused } });
  try {
    await run.driver.executeScript(
      `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
    );
    await waitInPage(
      run,
      `return document.querySelector(".starter-kit-button")?.offsetParent != null;`,
      "the empty library's starter kit panel",
    );
    await run.driver.executeScript(`document.querySelector(".starter-kit-button").click();`);
    await waitInPage(
      run,
      `return document.querySelector(".starter-kit-error")?.textContent === "Starter crates are unavailable offline" &&
        document.querySelector(".starter-kit-button").textContent.startsWith("Download starter kit");`,
      "the offline text under the kit button",
    );
    assert.equal(
      await run.driver.executeScript(
        `return document.querySelector(".starter-kit-button").nextElementSibling.className;`,
      ),
      "starter-kit-error",
    );
    screenshot("offline-kit");
  } finally {
    await run.stop();
  }
});
