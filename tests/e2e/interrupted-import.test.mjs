// A folder import that a kill cut short, met at the next start in the real application:
// the start-up pass undoes it, and the strip under the add-music button says so until the
// user dismisses the line.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, test } from "node:test";
import { inPage, pollPage, repo, screenshot, startConsole, tempFolder } from "./harness.mjs";
import { addToneTrack } from "./tone.mjs";

let run;
after(async () => run?.stop());

test("an import cut short by a kill is undone at the next start and the strip says so", async () => {
  const home = tempFolder("home");
  const crate = path.join(home, "Music", "Corvalane Crates", "Cut Short");
  addToneTrack(home, "Cut Short", "One.wav", { seconds: 2 });
  addToneTrack(home, "Cut Short", "Two.wav", { seconds: 2 });
  addToneTrack(home, "Kept", "Three.wav", { seconds: 2 });
  // What the killed import left: the crate it made, two of its copies and its journal.
  const placing = (name) =>
    JSON.stringify({ placing: name, inode: statSync(path.join(crate, name)).ino });
  mkdirSync(crate, { recursive: true });
  writeFileSync(
    path.join(crate, ".corvalane-import-0f3c9a7e.journal"),
    [JSON.stringify({ newCrate: true }), placing("One.wav"), placing("Two.wav"), ""].join("\n"),
  );

  run = await startConsole({ home });
  const line =
    'Undid the import cut short in crate "Cut Short": removed the 2 tracks it had copied, and the crate it had made.';
  const shown = await pollPage(
    run.driver,
    `return document.querySelector(".starter-downloads .notice span")?.textContent ?? null;`,
    "the strip's line",
  );
  assert.equal(shown, line);
  assert.equal(existsSync(crate), false, "the crate the import made is gone");
  assert.ok(existsSync(path.join(home, "Music", "Corvalane Crates", "Kept", "Three.wav")));
  const shots = path.join(repo, "build/e2e");
  mkdirSync(shots, { recursive: true });
  screenshot(path.join(shots, "interrupted-import.png"));

  const dismissed = await inPage(
    run.driver,
    `document.querySelector(".starter-downloads .notice button").click();
     await new Promise((done) => setTimeout(done, 300));
     return document.querySelector(".starter-downloads") === null;`,
  );
  assert.deepEqual(dismissed, { value: true });
});
