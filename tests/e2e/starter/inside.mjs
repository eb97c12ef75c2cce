// The starter-crate run inside the namespace that tests/e2e/starter.test.mjs prepares:
// a test server on port 443 of the release host, then the console, unchanged, downloading
// from it. Prints "# " lines for the outer test and exits 1 on the first failed check.
//   node inside.mjs WORK_FOLDER
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import https from "node:https";
import net from "node:net";
import path from "node:path";
import { drumLoop, stereoWav, crateFolder } from "../drums.mjs";
import { inPage, repo, sleep, startConsole, tempFolder } from "../harness.mjs";

const work = process.argv[2];
const SHOTS = process.env.CORVALANE_SHOTS ?? path.join(repo, "build/e2e");
const BASE_PATH = "/crates/v1/";
const BASE = `https://starter.corvalane.app${BASE_PATH}`;

/** A zip of `files` ({name: bytes}), stored, made by Python's zipfile. */
function zip(name, files) {
  const folder = path.join(work, "served", name);
  mkdirSync(folder, { recursive: true });
  for (const [file, bytes] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
    writeFileSync(path.join(folder, file), bytes);
  }
  const archive = path.join(work, "served", `${name}.zip`);
  execFileSync("/usr/bin/python3", [
    "-c",
    "import os, sys, zipfile\n" +
      "folder, out = sys.argv[1], sys.argv[2]\n" +
      "with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:\n" +
      "    for top, _, names in os.walk(folder):\n" +
      "        for n in sorted(names):\n" +
      "            p = os.path.join(top, n)\n" +
      "            z.write(p, os.path.relpath(p, folder))\n",
    folder,
    archive,
  ]);
  return readFileSync(archive);
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const track = (seconds, bpm) => stereoWav(drumLoop({ seconds, bpm }));

const house = zip("house", {
  "House/Warm Up.wav": track(8, 124),
  "House/Roller.wav": track(8, 126),
  "CREDITS.txt": "Warm Up and Roller: test loops, CC0.\n",
});
const tamperedBytes = zip("tampered", { "Tampered/Loop.wav": track(4, 128) });
const tamperedDigest = sha256(tamperedBytes);
tamperedBytes[tamperedBytes.length >> 1] ^= 0xff; // one byte changed on its way
const slow = zip("slow", { "Slow/Long.wav": track(30, 120) });

const crate = (id, label, bytes, digest, tracks, range) => ({
  id,
  name: `Starter · ${label}`,
  description: `${label} test crate.`,
  zip: { url: `${BASE}${id}.zip`, size: bytes.length, sha256: digest },
  tracks: tracks.map(([file, bpm]) => ({ file, bpm, key: "A minor" })),
  bpmRange: range,
});
const manifest = {
  crates: [
    crate(
      "house",
      "House",
      house,
      sha256(house),
      [
        ["Warm Up.wav", 124],
        ["Roller.wav", 126],
      ],
      [124, 126],
    ),
    crate(
      "tampered",
      "Tampered",
      tamperedBytes,
      tamperedDigest,
      [["Loop.wav", 128]],
      [128, 128],
    ),
    crate("slow", "Slow", slow, sha256(slow), [["Long.wav", 120]], [120, 120]),
  ],
};

// Archives go out in pieces, so the strip has something to show for a while.
const served = {
  "manifest.json": {
    bytes: Buffer.from(JSON.stringify(manifest)),
    piece: Infinity,
    every: 0,
  },
  "house.zip": { bytes: house, piece: 96 * 1024, every: 100 },
  "tampered.zip": { bytes: tamperedBytes, piece: Infinity, every: 0 },
  "slow.zip": { bytes: slow, piece: 16 * 1024, every: 500 },
};

const server = https.createServer(
  {
    key: readFileSync(path.join(work, "server.key")),
    cert: readFileSync(path.join(work, "server.pem")),
  },
  (request, response) => {
    const answer =
      request.url.startsWith(BASE_PATH) &&
      served[request.url.slice(BASE_PATH.length)];
    if (!answer) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "Content-Length": answer.bytes.length });
    let sent = 0;
    const next = () => {
      if (response.destroyed) return;
      const piece = answer.bytes.subarray(
        sent,
        Math.min(answer.bytes.length, sent + answer.piece),
      );
      sent += piece.length;
      if (sent >= answer.bytes.length) response.end(piece);
      else response.write(piece, () => setTimeout(next, answer.every));
    };
    next();
  },
);
await new Promise((resolve) => server.listen(443, "127.0.0.1", resolve));

// Only loopback exists here.
const outside = await new Promise((resolve) => {
  const socket = net.connect({ host: "1.1.1.1", port: 443, timeout: 3000 });
  socket.once("connect", () => resolve("reached"));
  socket.once("timeout", () => resolve("timed out"));
  socket.once("error", (error) => resolve(error.code));
});
assert.notEqual(
  outside,
  "reached",
  "an outside address answered inside the namespace",
);
console.log(`# outside the namespace: ${outside}`);

const home = tempFolder("starter-home");
const run = await startConsole({ home });
const failures = [];
try {
  mkdirSync(SHOTS, { recursive: true });
  const shot = async (name) => {
    await inPage(
      run.driver,
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));",
    );
    const file = path.join(SHOTS, name);
    writeFileSync(file, await run.driver.takeScreenshot(), "base64");
    console.log(`# screenshot ${file}`);
  };
  const waitInPage = async (body, what, timeoutMs = 30000) => {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      last = await inPage(run.driver, body);
      assert.equal(last.error, undefined, last.error);
      if (last.value) return last.value;
      await sleep(100);
    }
    assert.fail(
      `timed out waiting for ${what} (last: ${JSON.stringify(last?.value)})`,
    );
  };
  const openMenu = async () => {
    await inPage(
      run.driver,
      `document.querySelector(".add-music-button").click();`,
    );
    return waitInPage(
      `const items = [...document.querySelectorAll(".add-music-menu .starter-menu-item")];
       return items.length === 3 && items.map((b) => b.textContent);`,
      "the starter section of the menu",
    );
  };
  const choose = (label) =>
    inPage(
      run.driver,
      `[...document.querySelectorAll(".starter-menu-item")].find((b) => b.textContent.startsWith(${JSON.stringify(label)})).click();`,
    );
  const strip = `return document.querySelector(".starter-downloads")?.textContent ?? "";`;
  const library = path.join(home, "Music", "Corvalane Crates");

  await inPage(
    run.driver,
    `[...document.querySelectorAll(".view-switch button")].find((b) => b.textContent === "LIBRARY").click();`,
  );
  const items = await openMenu();
  assert.deepEqual(items, [
    `House2 tracks · 124–126 BPM · ${Math.round(house.length / 1e6)} MB`,
    `Tampered1 tracks · 128–128 BPM · ${Math.round(tamperedBytes.length / 1e6)} MB`,
    `Slow1 tracks · 120–120 BPM · ${Math.round(slow.length / 1e6)} MB`,
  ]);
  await shot("folder-starter-menu.png");

  // A download fills the strip, then the crate appears.
  await choose("House");
  await waitInPage(
    `const text = (() => { ${strip} })(); return /^Starter · House · [1-9]\\d?%×$/.test(text) && text;`,
    "the strip to fill",
  );
  await shot("folder-starter-downloading.png");
  await waitInPage(
    `const tabs = [...document.querySelectorAll(".crate-tabs button")].map((b) => b.dataset.crate);
     return tabs.includes("Starter · House") && (() => { ${strip} })() === "";`,
    "the crate and an empty strip",
  );
  assert.deepEqual(readdirSync(crateFolder(home, "Starter · House")).sort(), [
    ".corvalane-order.json",
    "CREDITS.txt",
    "Roller.wav",
    "Warm Up.wav",
  ]);
  assert.equal(
    readFileSync(
      path.join(crateFolder(home, "Starter · House"), ".corvalane-order.json"),
      "utf8",
    ),
    '["Warm Up.wav","Roller.wav"]',
  );
  await inPage(
    run.driver,
    `document.querySelector('.crate-tabs button[data-crate="Starter · House"]').click();`,
  );
  await waitInPage(
    `return [...document.querySelectorAll(".crate-list > button[data-track]")].map((b) => b.dataset.track).join() === "Warm Up.wav,Roller.wav";`,
    "the crate's rows in manifest order",
  );
  await shot("folder-starter-crate.png");

  // A tampered archive fails its checksum and leaves no crate.
  await openMenu();
  await choose("Tampered");
  const failed = await waitInPage(
    `return document.querySelector(".starter-downloads .failed")?.textContent;`,
    "the checksum failure",
  );
  assert.equal(failed, "Starter · Tampered: The download failed its checksum");
  await shot("folder-starter-checksum.png");
  assert.equal(existsSync(crateFolder(home, "Starter · Tampered")), false);

  // A cancel leaves no crate.
  await openMenu();
  await choose("Slow");
  await waitInPage(
    `return /Starter · Slow · \\d+%×/.test((() => { ${strip} })());`,
    "the slow download in the strip",
  );
  await inPage(
    run.driver,
    `document.querySelector('[aria-label="Cancel Starter · Slow"]').click();`,
  );
  await waitInPage(
    `return !(() => { ${strip} })().includes("Slow");`,
    "the cancelled entry to go",
    10000,
  );
  for (
    let i = 0;
    i < 50 && existsSync(crateFolder(home, "Starter · Slow"));
    i++
  )
    await sleep(100);
  assert.equal(existsSync(crateFolder(home, "Starter · Slow")), false);
  assert.deepEqual(readdirSync(path.join(library, ".starter-downloads")), []);
  console.log(
    "# downloaded, refused on its checksum and cancelled as the user asked",
  );
} catch (error) {
  failures.push(error);
} finally {
  await run.stop();
  server.close();
  server.closeAllConnections();
}
if (failures.length > 0) {
  console.error(failures[0]);
  process.exit(1);
}
process.exit(0);
