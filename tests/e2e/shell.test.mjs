// The real application under Xvfb: window, command channel, events and the
// native key monitor, end to end.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, beforeEach, describe, test } from "node:test";
import {
  closeMainWindow,
  focusMainWindow,
  inPage,
  repo,
  screenshot,
  sleep,
  startConsole,
  xdotool,
} from "./harness.mjs";

const invoke = (name, args = {}) => `
  const response = await fetch('/__cmd/' + encodeURIComponent(${JSON.stringify(name)}), {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(${JSON.stringify(args)}) });
  const kind = response.headers.get('Content-Type') || '';
  if (response.status !== 200) throw await response.text();
  return kind.startsWith('application/json') ? await response.json() : Array.from(new Uint8Array(await response.arrayBuffer()));`;

// Records native events and page key-downs in the current window.
const RECORDER = `
  const installed = Array.isArray(window.__recorded);
  window.__recorded = [];
  if (installed) return true;
  const deliver = window.__corvalaneEvent;
  window.__corvalaneEvent = (event, payload) => { window.__recorded.push({ kind: 'native', event, payload }); deliver(event, payload); };
  window.addEventListener('keydown', (e) => window.__recorded.push({ kind: 'keydown', code: e.code, ctrl: e.ctrlKey, repeat: e.repeat }), true);
  return true;`;

async function recorded(driver, settleMs = 400) {
  await sleep(settleMs);
  return driver.executeScript(
    "const r = window.__recorded; window.__recorded = []; return r;",
  );
}

/**
 * What was recorded once `done` accepts it (a busy machine may take seconds to
 * deliver a key), then after a settle for anything that follows it.
 */
async function recordedUntil(driver, done, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (done(await driver.executeScript("return window.__recorded;"))) break;
    await sleep(100);
  }
  return recorded(driver);
}

describe("the console window", () => {
  let run;
  before(async () => {
    run = await startConsole();
  });
  after(async () => run.stop());

  test("opens one window titled Corvalane at 1440×960 showing the page", async () => {
    assert.equal(await run.driver.getTitle(), "Corvalane");
    const windows = xdotool("search", "--name", "^Corvalane$").split("\n");
    const geometry = xdotool("getwindowgeometry", windows[windows.length - 1]);
    assert.match(geometry, /Geometry: 1440x960/);
    // The window system is asked never to make it smaller than 980 × 700.
    const hints = execFileSync(
      "xprop",
      ["-id", windows[windows.length - 1], "WM_NORMAL_HINTS"],
      { encoding: "utf8" },
    );
    assert.match(hints, /minimum size: 980 by 700/);
    const heading = await inPage(
      run.driver,
      "return document.querySelector('header h1')?.textContent",
    );
    assert.equal(heading.value, "CORVALANE");
    mkdirSync(path.join(repo, "build/e2e"), { recursive: true });
    screenshot(path.join(repo, "build/e2e/console.png"));
  });

  test("WebAssembly and WebGL2 work under the page's security policy", async () => {
    const result = await inPage(
      run.driver,
      `// The smallest module: magic and version, no sections.
       const module = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
       const canvas = document.createElement("canvas");
       return { wasm: module instanceof WebAssembly.Module, webgl2: canvas.getContext("webgl2") !== null };`,
    );
    assert.deepEqual(result, { value: { wasm: true, webgl2: true } });
  });

  test("a JSON round trip keeps non-ASCII text", async () => {
    const name = "Bücher — 夜の Set 🎧";
    const created = await inPage(
      run.driver,
      invoke("create_crate", { name: `  ${name} ` }),
    );
    assert.deepEqual(created, { value: name });
    const crates = await inPage(run.driver, invoke("list_crates"));
    assert.deepEqual(crates.value, [{ name, tracks: [] }]);
  });

  test("a raw answer arrives byte for byte", async () => {
    const bytes = Buffer.alloc(70000);
    for (let i = 0; i < bytes.length; i++)
      bytes[i] = (i * 7919 + (i >> 8)) & 0xff;
    const crate = path.join(run.home, "Music/Corvalane Crates/Raw");
    mkdirSync(crate, { recursive: true });
    writeFileSync(path.join(crate, "noise.wav"), bytes);
    const answer = await inPage(
      run.driver,
      invoke("read_track", { crateName: "Raw", track: "noise.wav" }),
    );
    assert.equal(answer.value.length, bytes.length);
    assert.ok(Buffer.from(answer.value).equals(bytes));

    // The same answer by the web-process extension's road for large answers.
    const fast = await inPage(
      run.driver,
      `const buffer = await window.__corvalaneRawInvoke("read_track", JSON.stringify({ crateName: "Raw", track: "noise.wav" }));
       return Array.from(new Uint8Array(buffer));`,
    );
    assert.ok(Buffer.from(fast.value).equals(bytes));
    const refused = await inPage(
      run.driver,
      `return await window.__corvalaneRawInvoke("read_track", JSON.stringify({ crateName: "..", track: "noise.wav" }));`,
    );
    assert.deepEqual(refused, { error: "Invalid crate or track name" });
  });

  test("errors reject with the plain text", async () => {
    assert.deepEqual(await inPage(run.driver, invoke("x")), {
      error: "Command x not found",
    });
    assert.deepEqual(
      await inPage(
        run.driver,
        invoke("plugin:window|set_title", { label: "main", value: "t" }),
      ),
      {
        error: "Command plugin:window|set_title not allowed by ACL",
      },
    );
    // The page never downloads and installs in one step.
    assert.deepEqual(
      await inPage(run.driver, invoke("plugin:updater|download_and_install")),
      {
        error: "Command plugin:updater|download_and_install not allowed by ACL",
      },
    );
    assert.deepEqual(
      await inPage(run.driver, invoke("plugin:resources|close", { rid: 4096 })),
      { error: "resource not found" },
    );
    assert.deepEqual(
      await inPage(
        run.driver,
        invoke("plugin:updater|download", { onEvent: null, rid: 4096 }),
      ),
      { error: "resource not found" },
    );
    assert.deepEqual(
      await inPage(
        run.driver,
        invoke("delete_crate", { crateName: "..\u0000" }),
      ),
      {
        error: "Invalid crate or track name",
      },
    );
  });

  test("a page of another origin is refused before any handler runs", async () => {
    await inPage(
      run.driver,
      `const frame = document.createElement('iframe');
       frame.setAttribute('sandbox', 'allow-scripts');
       frame.srcdoc = '<p>elsewhere</p>';
       document.body.append(frame);
       await new Promise((resolve) => setTimeout(resolve, 500));`,
    );
    await run.driver.switchTo().frame(0);
    const attempt = await inPage(
      run.driver,
      `return (await fetch('corvalane://localhost/__cmd/create_crate', { method: 'POST', body: '{"name":"Intruder"}' })).status;`,
    );
    await run.driver.switchTo().defaultContent();
    await inPage(run.driver, "document.querySelector('iframe').remove();");
    assert.ok(attempt.error || attempt.value === 403, JSON.stringify(attempt));
    assert.equal(
      existsSync(path.join(run.home, "Music/Corvalane Crates/Intruder")),
      false,
    );
    assert.match(run.log(), /refused a command request from null/);
  });

  test("events reach the main and the projector window", async () => {
    const main = await run.driver.getWindowHandle();
    const opened = await inPage(
      run.driver,
      invoke("plugin:webview|create_webview_window", {
        options: {
          label: "projector",
          url: "index.html?projector",
          title: "Corvalane Projector",
          width: 640,
          height: 360,
        },
      }),
    );
    assert.deepEqual(opened, { value: null });
    let projector;
    await run.driver.wait(async () => {
      projector = (await run.driver.getAllWindowHandles()).find(
        (handle) => handle !== main,
      );
      return projector !== undefined;
    }, 10000);
    await run.driver.switchTo().window(projector);
    await run.driver.wait(
      () =>
        run.driver.executeScript(
          "return typeof window.__corvalaneEvent === 'function' && document.body.classList.contains('projector')",
        ),
      10000,
    );
    await inPage(run.driver, RECORDER);
    await run.driver.switchTo().window(main);
    await inPage(run.driver, RECORDER);

    focusMainWindow();
    xdotool("key", "a");
    const inMain = (await recorded(run.driver)).filter(
      (entry) => entry.event === "corvalane-transport-key",
    );
    await run.driver.switchTo().window(projector);
    const inProjector = (await recorded(run.driver, 0)).filter(
      (entry) => entry.event === "corvalane-transport-key",
    );
    // Closed from the console: the projector's page (its own web process) would be gone
    // before the answer to a script that closes it could come back.
    await run.driver.switchTo().window(main);
    await inPage(
      run.driver,
      invoke("plugin:window|close", { label: "projector" }),
    );
    assert.equal(inMain.length, 2);
    assert.deepEqual(inProjector, inMain);
  });

  describe("native keys", () => {
    before(async () => {
      await inPage(run.driver, RECORDER);
    });
    // Each test starts from a quiet console: focus on the main window, no
    // drawer or overlay open (Space opens the quick-load drawer).
    beforeEach(async () => {
      focusMainWindow();
      xdotool("key", "Escape");
      await recorded(run.driver, 300);
    });

    test("'a' becomes one transport down and up, never a page key", async () => {
      xdotool("key", "a");
      const entries = await recorded(run.driver);
      assert.deepEqual(
        entries.map((entry) => entry.kind),
        ["native", "native"],
      );
      const [down, up] = entries.map((entry) => entry.payload);
      assert.deepEqual(
        { ...down, sequence: 0 },
        { key: "A", code: "KeyA", shift: false, phase: "down", sequence: 0 },
      );
      assert.equal(up.phase, "up");
      assert.equal(up.sequence, down.sequence + 1);
    });

    test("'j' held 1.5 s gives exactly one down and one up", async () => {
      xdotool("keydown", "j");
      await sleep(1500);
      xdotool("keyup", "j");
      const entries = await recorded(run.driver);
      assert.deepEqual(
        entries.map((entry) => [
          entry.kind,
          entry.payload?.code,
          entry.payload?.phase,
        ]),
        [
          ["native", "KeyJ", "down"],
          ["native", "KeyJ", "up"],
        ],
      );
    });

    test("Space and Ctrl+A reach the page", async () => {
      xdotool("key", "space");
      xdotool("key", "ctrl+a");
      const entries = await recordedUntil(run.driver, (soFar) =>
        soFar.some((entry) => entry.code === "KeyA" && entry.ctrl),
      );
      // The release of A after Ctrl went up is the monitor's again: an "up"
      // without a "down", which the page ignores.
      assert.deepEqual(
        entries
          .filter((entry) => entry.kind === "native")
          .map((entry) => entry.payload.phase),
        entries.some((entry) => entry.kind === "native") ? ["up"] : [],
      );
      assert.ok(entries.some((entry) => entry.code === "Space"));
      assert.ok(entries.some((entry) => entry.code === "KeyA" && entry.ctrl));
    });

    test("with native shortcuts off, a reaches the page", async () => {
      await inPage(
        run.driver,
        invoke("set_native_shortcuts_enabled", { enabled: false }),
      );
      xdotool("key", "a");
      const entries = await recorded(run.driver);
      await inPage(
        run.driver,
        invoke("set_native_shortcuts_enabled", { enabled: true }),
      );
      assert.deepEqual(
        entries.map((entry) => [entry.kind, entry.code]),
        [["keydown", "KeyA"]],
      );
    });
  });
});


test("local storage survives a restart", async () => {
  const first = await startConsole();
  // The console stores its own theme once mounted; write after it did.
  await first.driver.wait(
    () =>
      first.driver.executeScript(
        "return localStorage.getItem('corvalane-theme') !== null",
      ),
    10000,
  );
  await inPage(
    first.driver,
    "localStorage.setItem('corvalane-theme', 'volt');",
  );
  // Closed as a user closes it: the application then ends by itself.
  await closeMainWindow(first.driver);
  try {
    await first.exited();
  } finally {
    await first.stop({ keepHome: true });
  }
  const second = await startConsole({
    home: first.home,
    dataDir: first.dataDir,
  });
  const kept = await inPage(
    second.driver,
    "return localStorage.getItem('corvalane-theme');",
  );
  await second.stop();
  assert.deepEqual(kept, { value: "volt" });
});

// 15 minutes of 8 kHz clicks: the analysis child needs seconds for it.
function longTrack() {
  const rate = 8000;
  const frames = rate * 900;
  const wav = Buffer.alloc(44 + frames * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + frames * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(frames * 2, 40);
  for (let at = 0; at < frames; at += rate / 2) {
    for (let i = 0; i < 400 && at + i < frames; i++) {
      wav.writeInt16LE(
        Math.round(20000 * Math.sin(i / 8) * Math.exp(-i / 100)),
        44 + (at + i) * 2,
      );
    }
  }
  return wav;
}

test("closing the window while an analysis runs ends the application at once", async () => {
  const run = await startConsole();
  const crate = path.join(run.home, "Music", "Corvalane Crates", "Set");
  mkdirSync(crate, { recursive: true });
  writeFileSync(path.join(crate, "long.wav"), longTrack());
  await run.driver.executeScript(
    `fetch('/__cmd/analyze_beats', { method: 'POST', body: JSON.stringify({ crateName: 'Set', track: 'long.wav' }) });`,
  );
  await sleep(300);
  await closeMainWindow(run.driver);
  try {
    // The analysis alone takes several seconds; quitting must not wait for it.
    await run.exited(2500);
  } finally {
    await run.stop();
  }
});
