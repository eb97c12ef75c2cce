// The console page in the real application: its views, the keyboard guide
// and the themes, with screenshots in build/e2e/.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  focusMainWindow,
  inPage,
  pollPage,
  repo,
  screenPixel,
  screenshot as screenshotScreen,
  sleep,
  startConsole,
  xdotool,
} from "./harness.mjs";

/** Within a few steps per channel of the expected colour ("#rrggbb"). */
function near(actual, expected) {
  const want = [1, 3, 5].map((at) => parseInt(expected.slice(at, at + 2), 16));
  return actual.every((value, i) => Math.abs(value - want[i]) <= 6);
}

function assertColour(actual, expected, what) {
  assert.ok(near(actual, expected), `${what}: rgb(${actual.join(", ")}), expected ${expected}`);
}

const shots = path.join(repo, "build/e2e");
let run;

// Once the page has drawn a frame since its last change.
const drawn = () =>
  inPage(
    run.driver,
    "await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));",
  );

async function screenshot(name) {
  mkdirSync(shots, { recursive: true });
  await drawn();
  screenshotScreen(path.join(shots, `${name}.png`));
}

const present = (selector) =>
  inPage(
    run.driver,
    `return document.querySelector(${JSON.stringify(selector)}) !== null;`,
  );

before(async () => {
  run = await startConsole();
  // Mounted: the console stores its theme in the same pass that hooks up its keys.
  await run.driver.wait(
    () => run.driver.executeScript("return localStorage.getItem('corvalane-theme') !== null"),
    10000,
  );
});

/** Waits, within bounds, for the guide to be open or closed. */
const guideOpen = (open) =>
  run.driver.wait(
    () =>
      run.driver.executeScript(
        `return document.body.classList.contains('help-open') === ${open};`,
      ),
    20000,
  );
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
  await guideOpen(true);
  await screenshot("keyboard-guide");
  xdotool("key", "Escape");
  await guideOpen(false);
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

/** Stores a theme and reloads the page, waiting for the new page to wear it. */
async function reloadWithTheme(theme) {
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
          // The theme is set before the page's first paint; the root renders later.
          `return !window.__beforeReload && document.readyState === "complete" && document.documentElement.dataset.theme === ${JSON.stringify(theme)} && document.querySelector("main") !== null`,
        )
        .catch(() => false),
    10000,
  );
}

test("a stored theme dresses the console after a reload", async () => {
  for (const theme of ["volt", "daylight"]) {
    await reloadWithTheme(theme);
    const applied = await run.driver.executeScript(
      "return document.documentElement.dataset.theme",
    );
    assert.equal(applied, theme);
    await screenshot(`theme-${theme}`);
  }
});

test("the zoom and projector-scene selects are drawn in the theme's colours", async () => {
  // Expected fills: --panel for the zoom select; the scene select takes --t-surface-2 in
  // the theme layer. A system widget paints its own light or grey face instead.
  const themes = [
    ["original", "#151619", "#151619"],
    ["volt", "#10131c", "#121725"],
  ];
  // The select's face on the screen, a few pixels inside its left edge, clear of the
  // border and the text. The screen shows a frame a little after the page drew it: the
  // face is judged once it has held still for half a second.
  const face = async (selector) => {
    const at = await pollPage(
      run.driver,
      `await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
       const element = document.querySelector(${JSON.stringify(selector)});
       if (!element) return null;
       const r = element.getBoundingClientRect();
       return { x: Math.round(r.left) + 4, y: Math.round(r.top + r.height / 2) };`,
      selector,
    );
    let pixel = screenPixel(at.x, at.y);
    for (let still = 0, reads = 0; still < 5 && reads < 50; reads++) {
      await sleep(100);
      const next = screenPixel(at.x, at.y);
      still = next.join() === pixel.join() ? still + 1 : 0;
      pixel = next;
    }
    return pixel;
  };
  // The projector's window opens over the console's top left corner: lift the console.
  const raiseConsole = () => {
    const ids = xdotool("search", "--onlyvisible", "--name", "^Corvalane$").split("\n");
    xdotool("windowraise", ids[ids.length - 1]);
  };
  for (const [theme, zoomFill, sceneFill] of themes) {
    await reloadWithTheme(theme);
    const zoom = await face(".scope-headline select");
    await inPage(run.driver, "document.querySelector('.projector-toggle').click();");
    await run.driver.wait(
      () =>
        run.driver.executeScript(
          "return document.querySelector('.projector-controls select') !== null",
        ),
      10000,
    );
    raiseConsole();
    const scene = await face(".projector-controls select");
    await screenshot(`header-selects-${theme}`);
    await inPage(run.driver, "document.querySelector('.projector-toggle').click();");
    await run.driver.wait(
      () =>
        run.driver.executeScript(
          "return document.querySelector('.projector-controls select') === null",
        ),
      10000,
    );
    assertColour(zoom, zoomFill, `${theme} zoom select`);
    assertColour(scene, sceneFill, `${theme} scene select`);
  }
});

test("in volt the footer and the guide name Alt, and the guide's deck key caps wear the deck colours", async () => {
  // Picked in the settings menu, as a user picks it: no reload to race.
  const picked = await inPage(
    run.driver,
    `const settings = document.querySelector('button[aria-label="Settings"]');
     settings.click();
     for (let i = 0; i < 100 && !document.querySelector(".settings-panel"); i++)
       await new Promise((resolve) => setTimeout(resolve, 50));
     [...document.querySelectorAll('.settings-panel [role="menuitemradio"]')]
       .find((item) => item.textContent.includes("Volt"))
       .click();
     settings.click();`,
  );
  assert.equal(picked.error, undefined);
  await run.driver.wait(
    () =>
      run.driver.executeScript(
        "return document.documentElement.dataset.theme === 'volt' && document.querySelector('.settings-panel') === null",
      ),
    10000,
  );
  focusMainWindow();
  xdotool("key", "shift+slash");
  await guideOpen(true);
  const { value: seen } = await inPage(
    run.driver,
    `const colour = (token) => {
       const probe = document.createElement("i");
       probe.style.color = "var(" + token + ")";
       document.body.append(probe);
       const value = getComputedStyle(probe).color;
       probe.remove();
       return value;
     };
     const borders = (deck) => [
       ...new Set(
         [...document.querySelectorAll(".guide-deck-keys .guide-" + deck + " kbd")].flatMap((cap) => {
           const style = getComputedStyle(cap);
           return [style.borderTopColor, style.borderBottomColor];
         }),
       ),
     ];
     const showKeys = [...document.querySelectorAll(".guide-row")].find(
       (row) => row.querySelector("b")?.textContent === "Show keys on the console",
     );
     return {
       footer: [...document.querySelectorAll("footer")].find((footer) => footer.querySelector(".coach")).textContent,
       tip: document.querySelector(".guide-foot").textContent,
       showKeys: showKeys?.querySelector("kbd")?.textContent,
       bottomRow: [...document.querySelectorAll(".guide-key-row.row-4 .guide-key")]
         .slice(0, 3)
         .map((key) => key.textContent),
       deckA: borders("a"),
       deckB: borders("b"),
       tokens: [colour("--deck-a"), colour("--deck-b")],
     };`,
  );
  await screenshot("volt-footer-guide");
  xdotool("key", "Escape");
  await guideOpen(false);

  assert.match(seen.footer, /Hold Alt for shortcuts/);
  assert.match(seen.tip, /Tip: hold Alt on the console/);
  assert.equal(seen.showKeys, "Alt");
  assert.deepEqual(seen.bottomRow, ["ctrl", "super", "alt"]);
  assert.deepEqual(seen.deckA, [seen.tokens[0]], "deck A key caps");
  assert.deepEqual(seen.deckB, [seen.tokens[1]], "deck B key caps");
  assert.notEqual(seen.tokens[0], seen.tokens[1]);
});
