// Exploration: open the projector full screen, step through all scenes, shots to a folder.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { focusMainWindow, inPage, sleep, startConsole, tempFolder, xdotool } from "../harness.mjs";
import { addDrumTrack } from "../drums.mjs";
import { withGrid } from "../grids.mjs";
import { loadOnDeck } from "../tone.mjs";
import { captureScreen } from "./screen.mjs";

const out = process.argv[2] ?? "/tmp/explore";
mkdirSync(out, { recursive: true });
const wm = spawn("openbox", [], { stdio: "ignore" });
await sleep(500);
const home = tempFolder("visuals");
addDrumTrack(home, "Loops", "Artist - Song (Extended Mix) [Label].wav", { seconds: 90, bpm: 120 });
const run = await startConsole({ home });
try {
  const loaded = await inPage(run.driver, loadOnDeck("A", "Loops", "Artist - Song (Extended Mix) [Label].wav"));
  if (loaded.error) throw new Error(loaded.error);
  await inPage(run.driver, withGrid("A", 120, 0));
  const console_ = focusMainWindow();
  await run.driver.findElement({ css: ".projector-toggle" }).click();
  let projector = "";
  for (let i = 0; i < 50 && !projector; i++) {
    await sleep(100);
    try { projector = xdotool("search", "--onlyvisible", "--name", "^Corvalane Projector$"); } catch {}
  }
  console.log("projector window", projector);
  await sleep(1000);
  const geo = xdotool("getwindowgeometry", "--shell", projector);
  console.log(geo);
  xdotool("mousemove", "--window", projector, "300", "300");
  xdotool("click", "--repeat", "2", "--delay", "80", "1");
  await sleep(1500);
  console.log(xdotool("getwindowgeometry", "--shell", projector));
  xdotool("windowfocus", console_);
  await sleep(300);
  xdotool("windowraise", projector);
  await sleep(300);
  console.log("active", xdotool("getactivewindow"), "console", console_);
  xdotool("key", "s");
  for (let i = 0; i < 13; i++) {
    await sleep(2500);
    captureScreen(path.join(out, `scene-${String(i).padStart(2, "0")}.ppm`));
    xdotool("key", "shift+bracketright");
  }
} finally {
  await run.stop();
  wm.kill();
}
