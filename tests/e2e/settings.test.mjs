// The settings menu in the real application: it switches the theme and the
// crossfader and moves an effect to another key, and every choice is still
// there after the console starts again on the same storage. Screenshots in
// build/e2e/.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, test } from "node:test";
import { repo, sleep, startConsole } from "./harness.mjs";

const require = createRequire(path.join(repo, "web/package.json"));
const { By } = require("selenium-webdriver");

const shots = path.join(repo, "build/e2e");
let run;

before(async () => {
  run = await startConsole();
});
let closed = false;
after(async () => {
  if (!closed) await run?.stop();
});

async function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  writeFileSync(
    path.join(shots, `${name}.png`),
    await run.driver.takeScreenshot(),
    "base64",
  );
}

/** Clicks through WebDriver: real pointer events inside the web view. */
async function click(css, text) {
  const found = await run.driver.findElements(By.css(css));
  for (const element of found) {
    // textContent: WebDriver's visible text leaves out the ellipsis-cut key names.
    const content = await element.getAttribute("textContent");
    if (text === undefined || content.includes(text)) {
      await element.click();
      await sleep(150);
      return;
    }
  }
  throw new Error(`nothing to click: ${css} ${text ?? ""}`);
}

/** What the console shows and stores of the settings. */
const state = () =>
  run.driver.executeScript(`
    const crossfader = document.querySelector('input[aria-label="Crossfader"]');
    return {
      theme: document.documentElement.dataset.theme,
      crossfaderDisabled: crossfader.disabled,
      crossfaderLabel: crossfader.closest('label').querySelector('em').textContent,
      pads: [...document.querySelectorAll('.fx-pads button span')].map((s) => s.textContent),
      panelOpen: document.querySelector('.settings-panel') !== null,
      stored: {
        theme: localStorage.getItem('corvalane-theme'),
        crossfader: localStorage.getItem('corvalane-crossfader'),
        slots: localStorage.getItem('corvalane-fx-slots'),
      },
    };`);

/** Closes the window as a user does; the application then ends by itself. */
async function close() {
  // The script returns before the window goes, so the driver still gets its answer.
  await run.driver.executeScript(
    "setTimeout(() => fetch('/__cmd/' + encodeURIComponent('plugin:window|close'), { method: 'POST', body: JSON.stringify({ label: 'main' }) }), 100);",
  );
  try {
    await run.exited();
  } finally {
    await run.stop({ keepHome: true });
  }
}

/** Starts the console again on the same storage. */
async function restart() {
  const { home, dataDir } = run;
  await close();
  run = await startConsole({ home, dataDir });
  // The stored theme reaches the document in the console's first effects.
  await run.driver.wait(
    () =>
      run.driver.executeScript(
        "return document.documentElement.dataset.theme !== undefined",
      ),
    10000,
  );
}

test("the settings menu switches theme and crossfader and moves an effect; a restart keeps them", async () => {
  await click('button[aria-label="Settings"]');
  await click('.settings-panel [role="menuitemradio"]', "Volt");
  assert.equal((await state()).theme, "volt");
  await screenshot("settings-theme-1");

  await click('.settings-panel [role="menuitemradio"]', "Sunset");
  await click(".settings-switch");
  await click('.fx-keys [role="radio"]', "Reverb");
  await click(".fx-palette button", "Echo");
  let seen = await state();
  assert.equal(seen.theme, "sunset");
  assert.equal(seen.panelOpen, true);
  assert.equal(seen.crossfaderDisabled, true);
  assert.equal(seen.crossfaderLabel, "Crossfader off");
  assert.deepEqual(seen.pads, ["FILTER", "REVERB", "ECHO", "ROLL"]);
  await screenshot("settings-theme-2");

  await restart();
  seen = await state();
  assert.deepEqual(seen, {
    theme: "sunset",
    crossfaderDisabled: true,
    crossfaderLabel: "Crossfader off",
    pads: ["FILTER", "REVERB", "ECHO", "ROLL"],
    panelOpen: false,
    stored: {
      theme: "sunset",
      crossfader: "off",
      slots: '["filter","reverb","echo","roll"]',
    },
  });

  await click('button[aria-label="Settings"]');
  await click(".settings-switch");
  assert.equal((await state()).crossfaderDisabled, false);
  await restart();
  seen = await state();
  assert.equal(seen.crossfaderDisabled, false);
  assert.equal(seen.crossfaderLabel, "Crossfade");
  assert.equal(seen.stored.crossfader, "on");
  await close();
  closed = true;
  rmSync(run.home, { recursive: true, force: true });
});
