// Starts the real application under WebKitWebDriver with a temporary HOME
// and data folder, and hands the test a selenium session on its main window.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, "../..");
const require = createRequire(path.join(repo, "web/package.json"));
const { Builder } = require("selenium-webdriver");

export const app =
  process.env.CORVALANE_APP ?? path.join(repo, "build/corvalane");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

export async function waitForDriver(port) {
  for (let attempt = 0; attempt < 100; attempt++) {
    try {
      const response = await fetch(`http://127.0.0.1:${port}/status`);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

export function tempFolder(name) {
  return mkdtempSync(path.join(os.tmpdir(), `corvalane-e2e-${name}-`));
}

/** Process ids pgrep finds for `args`; none when it finds none. */
function pgrep(...args) {
  try {
    return execFileSync("pgrep", args, { encoding: "utf8" })
      .split("\n")
      .filter(Boolean)
      .map(Number);
  } catch {
    return [];
  }
}

/** Process ids of the application run on `dataDir`. */
export function runProcesses(dataDir) {
  return pgrep("-f", "--", `--data-dir ${dataDir}`);
}

// Runs not yet stopped. The test runner ends a file that runs past its timeout with
// SIGTERM, which skips the `after` hooks: the runs' applications and drivers end here,
// and their temporary homes go.
const liveRuns = new Set();
process.once("SIGTERM", () => {
  for (const { driverProcess, dataDir, home } of liveRuns) {
    for (const pid of runProcesses(dataDir)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // ended meanwhile
      }
    }
    driverProcess.kill("SIGKILL");
    rmSync(home, { recursive: true, force: true });
  }
  process.exit(143);
});

// One run of the application. `home` and `dataDir` may be passed to start
// again on the same storage; `env` adds to the application's environment. A data
// folder without an onboarding state gets one saying `onboarding` ("skipped" unless
// told), so the first-run crate and the "Get started" card stay out of runs that are
// not about them; null leaves the folder to the application's own first run.
export async function startConsole({
  home = tempFolder("home"),
  dataDir = path.join(home, "data"),
  env = {},
  onboarding = "skipped",
} = {}) {
  const state = path.join(dataDir, "onboarding.json");
  if (onboarding !== null && !existsSync(state)) {
    mkdirSync(dataDir, { recursive: true });
    writeFileSync(
      state,
      JSON.stringify({ guide: onboarding, learnCrate: null }, null, 2),
    );
  }
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: "", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const live = { driverProcess, dataDir, home };
  liveRuns.add(live);
  let log = "";
  driverProcess.stdout.on("data", (chunk) => (log += chunk));
  driverProcess.stderr.on("data", (chunk) => (log += chunk));
  await waitForDriver(port);
  // Bounded: a session whose application never connects would otherwise hold
  // the whole test file until the runner's timeout, with nothing said.
  const session = new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: "Corvalane",
      "webkitgtk:browserOptions": {
        binary: app,
        args: ["--automation", "--data-dir", dataDir],
      },
    })
    .build();
  const driver = await bounded(session, 60000, "a session").catch((error) => {
    driverProcess.kill("SIGKILL");
    for (const pid of runProcesses(dataDir)) process.kill(pid, "SIGKILL");
    throw new Error(`${error.message}; driver log:\n${log}`);
  });
  runOfDriver.set(driver, { dataDir, driverProcess, log: () => log });
  // Without a GPU the console draws without compositing, and WebKit's own snapshot then
  // waits for the page's next paint, which an idle page never makes. One invisible paint
  // asked for ahead can land before a slow driver asks for the snapshot, which then waits
  // for ever: the page repaints every 100 ms until the snapshot is in.
  const takeScreenshot = driver.takeScreenshot.bind(driver);
  driver.takeScreenshot = async () => {
    await driver.executeScript(
      "clearInterval(window.__snapshotPaints); window.__snapshotPaints = setInterval(() => { const style = document.documentElement.style; style.outline = '1px solid transparent'; requestAnimationFrame(() => (style.outline = '')); }, 100);",
    );
    try {
      return await bounded(takeScreenshot(), 60000, "a screenshot");
    } finally {
      await bounded(
        driver.executeScript("clearInterval(window.__snapshotPaints);"),
        10000,
        "the end of a screenshot's repaints",
      ).catch(() => {});
    }
  };
  // Bounded waits: a page that never loads fails the test instead of holding it.
  await driver.manage().setTimeouts({ pageLoad: 20000, script: 30000 });
  await bounded(driver.wait(
    () =>
      driver.executeScript(
        // The root's first render too: a test's first look must not race React.
        "return document.readyState === 'complete' && typeof window.__corvalaneEvent === 'function' && document.getElementById('root')?.childElementCount > 0 && document.querySelector('main') !== null",
      ),
    20000,
  ), 40000, "the console's page").catch((error) => {
    throw new Error(`${error.message}; driver log:\n${log.slice(-4000)}`);
  });
  // Resolves once no process of this run's data folder is left.
  async function exited(timeoutMs = 15000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (runProcesses(dataDir).length === 0) return;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error("the application did not end");
  }
  return {
    driver,
    home,
    dataDir,
    log: () => log,
    exited,
    // Ends the application as a crash would: SIGKILL, no goodbye.
    kill() {
      for (const pid of runProcesses(dataDir)) process.kill(pid, "SIGKILL");
    },
    async stop({ keepHome = false } = {}) {
      // The application ends with its last window, often before the driver hears back;
      // a session that never answers is given up after a while.
      let timer;
      const answered = await Promise.race([
        driver.quit().then(
          () => true,
          () => true,
        ),
        new Promise((resolve) => (timer = setTimeout(resolve, 10000, false))),
      ]);
      clearTimeout(timer);
      if (!answered) log += "\n[harness] the driver did not answer quit within 10 s\n";
      // The driver ends the application after the session: stopping the driver first
      // can leave the application running (and writing into HOME). A run that is still
      // there after the wait is ended by its process id.
      try {
        await exited(10000);
      } catch {
        log += "\n[harness] the application outlived its session: killed\n";
        for (const pid of runProcesses(dataDir)) process.kill(pid, "SIGKILL");
        await exited(5000);
      }
      // A driver that has already ended sends no further "exit".
      if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
        const ended = new Promise((resolve) => driverProcess.once("exit", resolve));
        driverProcess.kill();
        await Promise.race([ended, sleep(5000)]);
        if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
          driverProcess.kill("SIGKILL");
        }
      }
      liveRuns.delete(live);
      // The application shared the driver's output pipes: nothing more is read from them.
      driverProcess.stdout.destroy();
      driverProcess.stderr.destroy();
      // Its web processes may still be letting go of the data folder.
      if (!keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// Runs `body` (the text of an async function of no arguments) in the page
// and returns what it resolves with, or {error} with the rejection. The driver
// ends a script after 30 s; a call with no answer well past that means a hung
// process, and the error says what the run's processes were doing.
export async function inPage(driver, body) {
  const script = driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => { ${body} })().then((value) => done({ value }), (error) => done({ error: String(error) }));
  `);
  const opening = body.trim().split("\n")[0].slice(0, 80);
  try {
    return await bounded(script, 90000, `a script in the page (${opening})`);
  } catch (error) {
    const run = runOfDriver.get(driver);
    if (run && error.message.endsWith(NO_ANSWER)) {
      error.message += `\n${await pageAnswers(driver)}\n${describeProcesses(run)}`;
    }
    throw error;
  }
}

// Whether the page still runs a plain script. The driver ends a script of its
// own after 30 s, so past that either the web process is stuck, or it answers
// here and the first script's reply was lost on the way.
async function pageAnswers(driver) {
  try {
    const state = await bounded(
      driver.executeScript(
        "return `visibility ${document.visibilityState}, focus ${document.hasFocus()}, ${Math.round(performance.now())} ms`;",
      ),
      10000,
      "a plain script in the page",
    );
    return `--- the page answers a plain script: ${state}`;
  } catch (error) {
    return `--- ${error.message}`;
  }
}

// The run behind each driver, for the report on a call that never came back.
const runOfDriver = new WeakMap();

/** What the run's processes (the application, its children, its web processes and the
 * driver) are doing: each thread's state, where it waits and its processor time. */
function describeProcesses({ dataDir, driverProcess, log }) {
  const pids = new Set([driverProcess.pid, ...runProcesses(dataDir)]);
  for (const pid of [...pids]) for (const child of descendants(pid)) pids.add(child);
  let text = "";
  for (const pid of pids) {
    const read = (file) => {
      try {
        return readFileSync(`/proc/${pid}/${file}`, "utf8").trim();
      } catch {
        return "?";
      }
    };
    // The name, not the command line: reading that waits on the process's memory map.
    text += `--- ${pid} ${read("comm")}\n`;
    let threads = [];
    try {
      threads = readdirSync(`/proc/${pid}/task`);
    } catch {
      // ended meanwhile
    }
    for (const tid of threads) {
      // After the parenthesised name: the state, then user and system time as fields 12 and 13.
      const stat = read(`task/${tid}/stat`);
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const cpu = (Number(fields[11]) + Number(fields[12])) / 100;
      text += `  ${tid} ${read(`task/${tid}/comm`)} ${fields[0]} ${read(`task/${tid}/wchan`)} ${cpu} s\n`;
    }
  }
  return `${text}--- driver log\n${log().slice(-4000)}`;
}

function descendants(pid) {
  return pgrep("-P", String(pid)).flatMap((child) => [child, ...descendants(child)]);
}

// Closes the console as a user closes it: the application then ends by itself, once its
// storage has reached the disk. The script returns before the window goes, so the driver
// still gets its answer.
export function closeMainWindow(driver) {
  return driver.executeScript(
    "setTimeout(() => fetch('/__cmd/' + encodeURIComponent('plugin:window|close'), { method: 'POST', body: JSON.stringify({ label: 'main' }) }), 100);",
  );
}

// Pictures of the screen as the user sees it, taken by the X server. Without a window
// manager the console's window sits at the top left.
export function screenshot(file, { width = 1440, height = 960 } = {}) {
  execFileSync("import", ["-window", "root", "-crop", `${width}x${height}+0+0`, file]);
}

/** The [r, g, b] of one pixel of the screen. */
export function screenPixel(x, y) {
  const rgb = execFileSync("import", ["-window", "root", "-crop", `1x1+${x}+${y}`, "-depth", "8", "rgb:-"]);
  return [rgb[0], rgb[1], rgb[2]];
}

// Bounded: an xdotool that never ends would hold this whole process, timers and all.
export function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8", timeout: 30000, killSignal: "SIGKILL" }).trim();
  } catch (error) {
    if (error.code === "ETIMEDOUT") throw new Error(`xdotool ${args.join(" ")}: no end within 30 s`);
    throw error;
  }
}

/** The active window's id, or "" while none is (a window manager handing the focus over). */
export function activeWindow() {
  try {
    return xdotool("getactivewindow");
  } catch {
    return "";
  }
}

export function focusMainWindow() {
  const ids = xdotool("search", "--onlyvisible", "--name", "^Corvalane$").split(
    "\n",
  );
  // Without a window manager a --sync focus can wait for ever: focus, then
  // give the server a moment.
  xdotool("windowfocus", ids[ids.length - 1]);
  execFileSync("sleep", ["0.2"]);
  return ids[ids.length - 1];
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls `body` (page code returning a value) every `everyMs` until it returns something
 * truthy, and returns that. After `timeoutMs` it fails naming `what`, the last value
 * and whatever `explain` (an async function) adds.
 */
export async function pollPage(driver, body, what, { timeoutMs = 20000, everyMs = 100, explain } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    last = await inPage(driver, body);
    assert.equal(last.error, undefined, last.error);
    if (last.value) return last.value;
    await sleep(everyMs);
  }
  const more = explain ? `, ${await explain()}` : "";
  assert.fail(`timed out waiting for ${what} (last: ${JSON.stringify(last?.value)}${more})`);
}

/**
 * Calls `check` every `everyMs` until it returns something truthy, and returns that.
 * After `timeoutMs` it fails naming `what` and whatever `explain` adds.
 */
export async function pollUntil(check, what, { timeoutMs = 10000, everyMs = 100, explain } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = await check();
    if (value) return value;
    await sleep(everyMs);
  }
  assert.fail(`timed out waiting for ${what}${explain ? ` (${await explain()})` : ""}`);
}

/**
 * Reads up to `tries` times, 100 ms apart, until `accept` takes the value; returns the
 * last value read either way, for the test to assert on.
 */
export async function waitFor(read, accept, tries = 50) {
  let value;
  for (let i = 0; i < tries; i++) {
    value = await read();
    if (accept(value)) return value;
    await sleep(100);
  }
  return value;
}

const NO_ANSWER = " s without an answer";

/**
 * `promise`, or an error naming `what` after `ms`: a driver call whose answer never comes
 * (a hung web process, a lost reply) would otherwise hold the file until the runner's
 * timeout, with nothing said about where.
 */
export function bounded(promise, ms, what) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: ${ms / 1000}${NO_ANSWER}`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}
