// The projector in the real application, as the visuals check and benchmark drive it:
// openbox on the Xvfb screen (full screen needs a window manager), the console with a
// generated drum loop, the projector opened by its header toggle and made full screen by
// a double-click, keys typed into the console through xdotool.
import { execFileSync, spawn } from "node:child_process";
import { addDrumTrack } from "../drums.mjs";
import { withGrid } from "../grids.mjs";
import {
  focusMainWindow,
  inPage,
  sleep,
  startConsole,
  tempFolder,
  waitFor,
  xdotool,
} from "../harness.mjs";
import { loadOnDeck } from "../tone.mjs";

export const CRATE = "Loops";
export const TRACK_A = "Artist - Song (Extended Mix) [Label].wav";
export const TRACK_B = "Other - Faster.wav";

/** Starts openbox on this display; resolves with a function that ends it. */
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
  const exited = new Promise((resolve) => wm.once("exit", resolve));
  // openbox is ready once its own window shows and it says on the root window that it
  // activates windows; on a busy machine the one comes well before the other.
  const ready = () => {
    try {
      xdotool("search", "--class", "openbox");
      return execFileSync("xprop", ["-root", "_NET_SUPPORTED"], { encoding: "utf8" }).includes(
        "_NET_ACTIVE_WINDOW",
      );
    } catch {
      return false;
    }
  };
  for (let i = 0; !ready(); i++) {
    if (i === 200) throw new Error("openbox did not take the screen within 20 s");
    await sleep(100);
  }
  await sleep(300);
  return async () => {
    wm.kill();
    await exited;
  };
}

/** Page answer or a thrown error. */
export async function page(driver, body) {
  const answer = await inPage(driver, body);
  if (answer.error) throw new Error(answer.error);
  return answer.value;
}

function findWindow(name) {
  try {
    return xdotool("search", "--onlyvisible", "--name", name).split("\n")[0];
  } catch {
    return "";
  }
}

/**
 * The console with the 120 BPM loop on deck A (and, with `withB`, the 150 BPM loop of the
 * crate's second track on B), both with known grids; the projector open and full screen,
 * the console keeping the keys.
 */
export async function openProjectorSession({
  withB = false,
  seconds = 240,
} = {}) {
  const home = tempFolder("visuals");
  addDrumTrack(home, CRATE, TRACK_A, { seconds, bpm: 120 });
  addDrumTrack(home, CRATE, TRACK_B, { seconds, bpm: 150 });
  const run = await startConsole({ home });
  try {
    await page(run.driver, loadOnDeck("A", CRATE, TRACK_A));
    await page(run.driver, withGrid("A", 120, 0));
    if (withB) {
      await page(run.driver, loadOnDeck("B", CRATE, TRACK_B));
      await page(run.driver, withGrid("B", 150, 0));
    }
    const consoleHandle = await run.driver.getWindowHandle();
    const consoleWindow = focusMainWindow();
    await run.driver.findElement({ css: ".projector-toggle" }).click();
    const projectorWindow = await waitFor(
      () => findWindow("^Corvalane Projector$"),
      Boolean,
    );
    if (!projectorWindow) throw new Error("the projector window did not open");
    // Its page boots, then a double-click makes the window full screen.
    await sleep(1500);
    xdotool("mousemove", "--window", projectorWindow, "200", "200");
    xdotool("click", "--repeat", "2", "--delay", "80", "1");
    const geometry = await waitFor(
      () => xdotool("getwindowgeometry", "--shell", projectorWindow),
      (text) => text.includes("WIDTH=1920") && text.includes("HEIGHT=1080"),
    );
    if (!geometry.includes("WIDTH=1920"))
      throw new Error(`not full screen: ${geometry}`);
    // The keys go to the console; the projector stays in front.
    xdotool("mousemove", "960", "1079");
    xdotool("windowfocus", consoleWindow);
    await sleep(300);
    xdotool("windowraise", projectorWindow);
    await sleep(500);
    const handles = await run.driver.getAllWindowHandles();
    const projectorHandle = handles.find((handle) => handle !== consoleHandle);
    return {
      run,
      consoleWindow,
      projectorWindow,
      consoleHandle,
      projectorHandle,
      /** Runs page code in the console or the projector window. */
      async inConsole(body) {
        await run.driver.switchTo().window(consoleHandle);
        return page(run.driver, body);
      },
      async inProjector(body) {
        await run.driver.switchTo().window(projectorHandle);
        return page(run.driver, body);
      },
      /** Types keys into the console (the page's own keys and the native monitor). */
      keys(...keys) {
        xdotool("key", "--delay", "60", ...keys);
      },
    };
  } catch (error) {
    await run.stop();
    throw error;
  }
}

/** Page code for the console: the scene selector's value and deck A's playing flag. */
export const CONSOLE_STATE = `
  return {
    scene: document.querySelector(".projector-controls select")?.value ?? null,
    playingA: window.__corvalaneDecks.A.published()?.playing ?? false,
    playingB: window.__corvalaneDecks.B.published()?.playing ?? false,
  };`;

/** Page code for the projector: the active canvas's class. */
export const ACTIVE_SCENE = `
  return document.querySelector(".visual-stage canvas.active")?.className ?? null;`;

/** Starts or stops a deck with its key (S, L) and waits until the console shows it. */
export async function setPlaying(session, deck, playing) {
  const flag = deck === "A" ? "playingA" : "playingB";
  const state = () => session.inConsole(CONSOLE_STATE);
  if ((await state())[flag] !== playing) session.keys(deck === "A" ? "s" : "l");
  const seen = await waitFor(state, (s) => s[flag] === playing);
  if (seen[flag] !== playing)
    throw new Error(`deck ${deck} did not ${playing ? "start" : "stop"}`);
}
