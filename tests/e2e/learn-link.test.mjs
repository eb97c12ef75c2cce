// The guide's learn link on a machine with no browser to hand the page to: the failure
// shows beside the link instead of nothing happening.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, symlinkSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { inPage, startConsole, tempFolder } from "./harness.mjs";

test("a learn link the system cannot open says why, beside the link", async () => {
  // The system's data and configuration folders without any application: GSettings'
  // schemas stay, no handler for https is left.
  const system = tempFolder("no-browser");
  mkdirSync(path.join(system, "share"));
  mkdirSync(path.join(system, "config"));
  symlinkSync("/usr/share/glib-2.0", path.join(system, "share/glib-2.0"));
  const run = await startConsole({
    env: { XDG_DATA_DIRS: path.join(system, "share"), XDG_CONFIG_DIRS: path.join(system, "config") },
  });
  try {
    const before = await run.driver.getCurrentUrl();
    await inPage(
      run.driver,
      `document.querySelector("button[aria-label='Keyboard guide']").click();
       for (let i = 0; i < 100 && !document.querySelector(".guide-foot a"); i++) {
         await new Promise((resolve) => setTimeout(resolve, 50));
       }
       [...document.querySelectorAll(".guide-foot a")]
         .find((link) => link.textContent === "Learn the fundamentals ↗")
         .click();`,
    );
    await run.driver.wait(
      () => run.driver.executeScript("return document.querySelector('.guide-foot [role=alert]') !== null"),
      10000,
    );
    const { value: seen } = await inPage(
      run.driver,
      `const alert = document.querySelector(".guide-foot [role=alert]");
       return {
         text: alert.textContent,
         after: alert.previousElementSibling?.textContent,
         page: location.href,
       };`,
    );
    assert.match(seen.text, /^Could not open your browser: \S/);
    assert.equal(seen.after, "Learn the fundamentals ↗");
    assert.equal(seen.page, before, "the console stays where it was");
  } finally {
    await run.stop();
    rmSync(system, { recursive: true, force: true });
  }
});
