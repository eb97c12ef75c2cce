// Online search and link import in the real application, with the fake downloader first on
// PATH and an https_proxy that refuses every tunnel (there is no network here): the quick
// search fails at once and the downloader's search answers. Screenshots as online-*.png.
import assert from "node:assert/strict";
import {
  mkdirSync,
  readFileSync,
  existsSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import net from "node:net";
import path from "node:path";
import { after, before, test } from "node:test";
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
const FAKE = path.join(repo, "tests/online_import/fake-yt-dlp");
const SET_LINK = "https://soundcloud.com/corvalane/sets/warmup";

/** A proxy that notes each CONNECT target and refuses it. */
function refusingProxy() {
  const targets = [];
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => undefined);
    let head = "";
    socket.on("data", (chunk) => {
      head += chunk;
      if (!head.includes("\r\n\r\n")) return;
      targets.push(head.split("\r\n")[0]);
      socket.end(
        "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
      );
    });
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () =>
      resolve({
        url: `http://127.0.0.1:${server.address().port}`,
        targets,
        close: () => {
          for (const socket of sockets) socket.destroy();
          return new Promise((done) => server.close(done));
        },
      }),
    );
  });
}

let run;
let home;
let proxy;
let env;
const fakeLog = () => path.join(home, "fake-yt-dlp.log");

before(async () => {
  home = tempFolder("home");
  addDrumTrack(home, "Warmup", "Deep Crew - Warm Up.wav", {
    seconds: 8,
    bpm: 122,
  });
  const crate = path.join(home, "Music", "Corvalane Crates", "Warmup");
  // The set's third track came in earlier.
  writeFileSync(
    path.join(crate, ".corvalane-download-archive"),
    "soundcloud warmup-three\n",
  );
  const bin = path.join(home, "fake-bin");
  mkdirSync(bin);
  symlinkSync(FAKE, path.join(bin, "yt-dlp"));
  proxy = await refusingProxy();
  env = {
    PATH: `${bin}:${process.env.PATH}`,
    FAKE_YTDLP_LOG: fakeLog(),
    FAKE_YTDLP_PACE_MS: "300",
    https_proxy: proxy.url,
    HTTPS_PROXY: proxy.url,
    no_proxy: "127.0.0.1,localhost",
    NO_PROXY: "127.0.0.1,localhost",
  };
  mkdirSync(SHOTS, { recursive: true });
  run = await startConsole({ home, env });
});
after(async () => {
  await run?.stop();
  await proxy?.close();
});

async function screenshot(name) {
  await inPage(
    run.driver,
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
  );
  const file = path.join(SHOTS, `online-${name}.png`);
  writeFileSync(file, await run.driver.takeScreenshot(), "base64");
  return file;
}

/** Polls `body` (page code returning a value) until it returns something truthy. */
const waitInPage = (body, what, timeoutMs) =>
  pollPage(run.driver, body, what, {
    timeoutMs,
    explain: async () => {
      const look = await inPage(
        run.driver,
        `const answer = await fetch("/__cmd/import_jobs", { method: "POST", body: "{}" });
         return JSON.stringify({ jobs: (await answer.json()).map((job) => [job.status, job.message, job.items.map((item) => item.status + " " + item.progress + " " + (item.error ?? ""))]),
           pending: document.querySelector(".pending-track")?.textContent, search: document.querySelector(".online-searchbar small")?.textContent,
           value: document.querySelector('input[aria-label="Search YouTube"]')?.value });`,
      );
      writeFileSync(
        path.join(SHOTS, "online-failure.png"),
        await run.driver.takeScreenshot(),
        "base64",
      );
      return look.value;
    },
  });

const textOf = (selector) =>
  `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`;
const clickButton = (label) =>
  inPage(
    run.driver,
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent === ${JSON.stringify(label)});
     if (!button) throw new Error("no button " + ${JSON.stringify(label)});
     button.click();`,
  );
const jobs = () =>
  inPage(
    run.driver,
    `const answer = await fetch("/__cmd/import_jobs", { method: "POST", body: "{}" });
     return await answer.json();`,
  );

/** The fake downloader's processes still running, by the pids it logged. */
function fakeProcessesAlive() {
  if (!existsSync(fakeLog())) return [];
  const pids = new Set(
    readFileSync(fakeLog(), "utf8")
      .split("\n")
      .filter(Boolean)
      .map((line) => JSON.parse(line).pid),
  );
  return [...pids].filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("yt-dlp");
    } catch {
      return false;
    }
  });
}

/**
 * Pastes `text` into the focused field, as a user pastes a link. Typed with xdotool on a
 * loaded machine, a key held past the server's repeat delay turns "corvalane" into
 * "corvalannnnne", and Xvfb ignores `xset r off`.
 */
async function pasteIntoFocus(text) {
  const pasted = await inPage(
    run.driver,
    `const field = document.activeElement;
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     setValue.call(field, ${JSON.stringify(text)});
     field.dispatchEvent(new Event("input", { bubbles: true }));
     await new Promise(requestAnimationFrame);
     return field.value;`,
  );
  assert.equal(pasted.value, text);
}

async function searchFor(text) {
  focusMainWindow();
  xdotool("key", "ctrl+k");
  await waitInPage(
    `return document.activeElement?.getAttribute("aria-label") === "Search YouTube";`,
    "the search field's focus",
  );
  // The field's text is selected a frame after the focus: typing replaces it all.
  await inPage(
    run.driver,
    "for (let i = 0; i < 3; i++) await new Promise(requestAnimationFrame);",
  );
  xdotool("type", "--delay", "40", text);
  xdotool("key", "Return");
}

test("Ctrl+K finds tracks through the downloader and Enter brings the first into the crate", async (t) => {
  await waitInPage(
    `return localStorage.getItem("corvalane-active-crate") === "Warmup";`,
    "the active crate",
  );
  await searchFor("kick");
  const results = await waitInPage(
    `const rows = [...document.querySelectorAll(".online-results > button")];
     return rows.length > 0 && rows.map((row) => row.textContent);`,
    "the search results",
  );
  assert.deepEqual(results, [
    "01Kick Drum Workout03:32YOUTUBE",
    "02Kick & Bass Roller03:07YOUTUBE",
    "03<b>Kick</b> Tool (no duration)—:—YOUTUBE",
  ]);
  assert.ok(
    proxy.targets.some((line) =>
      line.startsWith("CONNECT www.youtube.com:443 "),
    ),
    `the proxy saw ${JSON.stringify(proxy.targets)}`,
  );
  t.diagnostic(`proxy saw: ${proxy.targets.join(" | ")}`);
  t.diagnostic(`screenshot ${await screenshot("search-results")}`);

  xdotool("key", "Return");
  const row = await waitInPage(
    `const text = document.querySelector(".pending-track")?.textContent ?? "";
     return /DOWNLOADING [1-9]\\d*%/.test(text) && text;`,
    "the pending row's progress",
  );
  t.diagnostic(`pending row: ${row}`);
  t.diagnostic(`screenshot ${await screenshot("pending-row")}`);

  await waitInPage(
    `const row = document.querySelector('.crate-list > button[data-track="Kick Drum Workout [kick01].mp3"]');
     return row && !document.querySelector(".pending-track") && row.querySelector(".track-label").textContent;`,
    "the imported track's row",
  );
  const listed = await jobs();
  assert.equal(listed.value[0].status, "complete");
  assert.equal(listed.value[0].message, "Imported 1 tracks");
  const label = await inPage(
    run.driver,
    textOf(
      '.crate-list > button[data-track="Kick Drum Workout [kick01].mp3"] .track-label',
    ),
  );
  assert.equal(label.value, "Kick Drum Workout");
  t.diagnostic(`screenshot ${await screenshot("imported")}`);
});

test("Ctrl+J previews a set, imports two tracks, pauses and resumes", async (t) => {
  focusMainWindow();
  xdotool("key", "ctrl+j");
  await waitInPage(
    `return document.activeElement?.getAttribute("aria-label") === "Link to import";`,
    "the link field's focus",
  );
  await pasteIntoFocus(SET_LINK);
  await inPage(
    run.driver,
    `document.querySelector(".playlist-mode input").click();`,
  );
  focusMainWindow();
  await inPage(
    run.driver,
    `document.querySelector('input[aria-label="Link to import"]').focus();`,
  );
  xdotool("key", "Return");
  const head = await waitInPage(
    textOf(".import-preview header span"),
    "the preview",
  );
  assert.equal(head, "3 TRACKS · ~7 MB · 1 ALREADY HERE");
  const ticks = await inPage(
    run.driver,
    `return [...document.querySelectorAll(".import-preview-list input")].map((box) => [box.checked, box.disabled]);`,
  );
  assert.deepEqual(ticks.value, [
    [true, false],
    [true, false],
    [false, true],
  ]);
  t.diagnostic(`screenshot ${await screenshot("preview")}`);

  await clickButton("IMPORT 2 TRACKS");
  const progress = await waitInPage(
    `const text = document.querySelector(".import-progress small")?.textContent ?? "";
     const bar = document.querySelector(".import-progress i")?.style.width;
     return text.includes("LEFT") && { text, bar };`,
    "the job panel's progress",
  );
  t.diagnostic(`job panel: ${JSON.stringify(progress)}`);
  t.diagnostic(`screenshot ${await screenshot("job-panel")}`);

  await clickButton("PAUSE");
  const actions = await waitInPage(
    `const panel = document.querySelector(".import-job.paused");
     return panel && [...panel.querySelectorAll(".import-job-actions button")].map((b) => b.textContent);`,
    "the paused job",
  );
  assert.deepEqual(actions, ["RESUME / RETRY", "CANCEL"]);
  const deadline = Date.now() + 2000;
  while (fakeProcessesAlive().length > 0 && Date.now() < deadline)
    await sleep(50);
  assert.deepEqual(fakeProcessesAlive(), []);
  t.diagnostic(`screenshot ${await screenshot("paused")}`);

  await clickButton("RESUME / RETRY");
  await waitInPage(
    `const files = [...document.querySelectorAll(".crate-list > button[data-track]")].map((b) => b.dataset.track);
     const done = files.includes("Warmup One [warmup-one].mp3") && files.includes("Warmup Two [warmup-two].mp3") && !document.querySelector(".import-job");
     return done;`,
    "both tracks in the crate",
    30000,
  );
  t.diagnostic(`screenshot ${await screenshot("set-imported")}`);
});

test("an import cut short by a killed console waits, paused, and RESUME / RETRY completes it", async (t) => {
  await searchFor("kick");
  await waitInPage(
    `return document.querySelectorAll(".online-results > button").length === 3 && document.activeElement !== document.querySelector('input[aria-label="Search YouTube"]');`,
    "the results again",
  );
  xdotool("key", "Down");
  xdotool("key", "Return");
  await waitInPage(
    `return /DOWNLOADING [1-9]\\d*%/.test(document.querySelector(".pending-track")?.textContent ?? "");`,
    "the second track under way",
  );
  run.kill();
  await run.exited(5000);
  const deadline = Date.now() + 1000;
  while (fakeProcessesAlive().length > 0 && Date.now() < deadline)
    await sleep(50);
  assert.deepEqual(
    fakeProcessesAlive(),
    [],
    "a downloader outlived the console",
  );
  await run.stop({ keepHome: true });

  run = await startConsole({ home, env });
  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
  const message = await waitInPage(
    `return document.querySelector(".import-job.paused .import-message")?.textContent;`,
    "the interrupted job",
  );
  assert.equal(message, "Interrupted previously — ready to resume");
  t.diagnostic(`screenshot ${await screenshot("interrupted")}`);

  await clickButton("RESUME / RETRY");
  await waitInPage(
    `return document.querySelector('.crate-list > button[data-track="Kick & Bass Roller [kick02].mp3"]') && !document.querySelector(".import-job");`,
    "the resumed track in the crate",
    30000,
  );
  t.diagnostic(`screenshot ${await screenshot("resumed")}`);
});

test("an import that fails stays in sight with its error and RESUME / RETRY until dismissed", async (t) => {
  await waitInPage(
    `return localStorage.getItem("corvalane-active-crate") === "Warmup";`,
    "the active crate",
  );
  await searchFor("gone");
  await waitInPage(
    `return document.querySelector(".online-results > button")?.textContent.includes("Gone Tune") && document.activeElement !== document.querySelector('input[aria-label="Search YouTube"]');`,
    "the failing result",
  );
  xdotool("key", "Return");
  const failed = await waitInPage(
    `const panel = document.querySelector(".import-job.partial");
     return panel && {
       message: panel.querySelector(".import-message").textContent,
       failure: panel.querySelector(".import-failed").textContent,
       actions: [...panel.querySelectorAll(".import-job-actions button")].map((b) => b.textContent),
     };`,
    "the failed job's panel",
  );
  assert.deepEqual(failed, {
    message: "0 imported · 1 need attention",
    failure: "1 FAILED · [youtube] fail-gone: Video unavailable",
    actions: ["RESUME / RETRY", "CANCEL", "DISMISS"],
  });
  t.diagnostic(`screenshot ${await screenshot("failed-kept")}`);

  await clickButton("DISMISS");
  await waitInPage(
    `return !document.querySelector(".import-job");`,
    "the dismissed panel gone",
  );
});

test("an http:// link is refused with the sites' names", async (t) => {
  focusMainWindow();
  xdotool("key", "ctrl+j");
  await waitInPage(
    `return document.activeElement?.getAttribute("aria-label") === "Link to import";`,
    "the link field's focus",
  );
  await pasteIntoFocus("http://soundcloud.com/corvalane/track");
  xdotool("key", "Return");
  const error = await waitInPage(textOf(".import-error"), "the refusal");
  assert.equal(error, "Use a YouTube or SoundCloud URL");
  t.diagnostic(`screenshot ${await screenshot("http-refused")}`);
});

test("a downloader named by CORVALANE_YTDLP that is missing: the search says why", async (t) => {
  await run.stop({ keepHome: true });
  run = await startConsole({
    home,
    env: { ...env, CORVALANE_YTDLP: path.join(home, "no-such-yt-dlp") },
  });
  await searchFor("kick");
  const status = await waitInPage(
    `const text = document.querySelector(".online-searchbar small")?.textContent ?? "";
     return text.startsWith("Could not start") && text;`,
    "the search's error",
  );
  assert.match(
    status,
    /^Could not start online search: No such file or directory/,
  );
  t.diagnostic(`screenshot ${await screenshot("search-error")}`);
});
