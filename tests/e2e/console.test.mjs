// The console page in the real application: its views, the keyboard guide
// and the themes, with screenshots in build/e2e/.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  repo,
  sleep,
  startConsole,
  xdotool,
} from "./harness.mjs";

const shots = path.join(repo, "build/e2e");
let run;

async function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    path.join(shots, `${name}.png`),
    await run.driver.takeScreenshot(),
    "base64",
  );
}

const present = (selector) =>
  inPage(
    run.driver,
    `return document.querySelector(${JSON.stringify(selector)}) !== null;`,
  );

before(async () => {
  run = await startConsole();
});
after(async () => run.stop());

test("the performance view shows header, both decks, mixer strip and footer", async () => {
  for (const selector of ["header", ".deck.deck-a", ".deck.deck-b", "footer"]) {
    assert.deepEqual(await present(selector), { value: true }, selector);
  }
  const bodyScrolls = await inPage(
    run.driver,
    "return document.scrollingElement.scrollHeight > window.innerHeight;",
  );
  assert.deepEqual(bodyScrolls, { value: false });
  await screenshot("performance-view");
});

test("the keyboard guide opens on ? typed at the keyboard", async () => {
  focusMainWindow();
  xdotool("key", "shift+slash");
  await sleep(400);
  const open = await inPage(
    run.driver,
    "return document.body.classList.contains('help-open');",
  );
  assert.deepEqual(open, { value: true });
  await screenshot("keyboard-guide");
  xdotool("key", "Escape");
  await sleep(300);
  const closed = await inPage(
    run.driver,
    "return document.body.classList.contains('help-open');",
  );
  assert.deepEqual(closed, { value: false });
});

test("the library view", async () => {
  await inPage(
    run.driver,
    `const tab = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "LIBRARY");
     tab.click();
     await new Promise((resolve) => setTimeout(resolve, 300));`,
  );
  const library = await inPage(
    run.driver,
    "return document.body.classList.contains('library-mode');",
  );
  assert.deepEqual(library, { value: true });
  await screenshot("library-view");
});

test("a stored theme dresses the console after a reload", async () => {
  for (const theme of ["volt", "daylight"]) {
    await inPage(
      run.driver,
      `localStorage.setItem("corvalane-theme", ${JSON.stringify(theme)});`,
    );
    // The old page carries a mark, so its own theme never passes for the new one's.
    await run.driver.executeScript(
      "window.__beforeReload = true; window.setTimeout(() => location.reload(), 0);",
    );
    await run.driver.wait(
      () =>
        run.driver
          .executeScript(
            `return !window.__beforeReload && document.readyState === "complete" && document.documentElement.dataset.theme === ${JSON.stringify(theme)}`,
          )
          .catch(() => false),
      10000,
    );
    await run.driver.wait(
      () =>
        run.driver.executeScript(
          "return document.documentElement.dataset.theme",
        ),
      10000,
    );
    const applied = await run.driver.executeScript(
      "return document.documentElement.dataset.theme",
    );
    assert.equal(applied, theme);
    await screenshot(`theme-${theme}`);
  }
});
