// Starts the console under WebKitWebDriver with a temporary HOME holding one
// crate of pseudo-random *.wav files, then times read_track in the page from
// request to verified ArrayBuffer by each road. Run through bench/ipc/run.
import { spawn } from 'node:child_process';
import { randomFillSync } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checksum } from './checksum.mjs';
import { freePort, waitForDriver } from '../../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const build = path.resolve(process.argv[2] ?? path.join(repo, 'build'));
const require = createRequire(path.join(repo, 'web/package.json'));
const { Builder } = require('selenium-webdriver');

const MiB = 1024 * 1024;
const CRATE = 'Bench';
const FILES = [
  { track: '8mb.wav', size: 8 * MiB },
  { track: '115mb.wav', size: 115 * MiB },
];
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
// Each session is one start of the console; the copying form is the same
// extension told to skip the zero-copy mapping.
const SESSIONS = [
  {
    env: {},
    roads: [
      ['scheme', 'custom-scheme fetch'],
      ['raw', 'extension, zero copy'],
    ],
  },
  { env: { CORVALANE_RAW_ANSWERS: 'copy' }, roads: [['raw', 'extension, copying']] },
];


function makeCrate(home) {
  const folder = path.join(home, 'Music', 'Corvalane Crates', CRATE);
  mkdirSync(folder, { recursive: true });
  return FILES.map(({ track, size }) => {
    const bytes = new Uint8Array(size);
    for (let at = 0; at < size; at += 64 * MiB)
      randomFillSync(bytes, at, Math.min(64 * MiB, size - at));
    writeFileSync(path.join(folder, track), bytes);
    return { track, size, expected: checksum(bytes.buffer) };
  });
}

async function startConsole(home, env) {
  const port = await freePort();
  const driverProcess = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    env: {
      ...process.env,
      ...env,
      HOME: home,
      XDG_DATA_HOME: '',
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
    },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  await waitForDriver(port);
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: 'Corvalane',
      'webkitgtk:browserOptions': {
        binary: path.join(build, 'corvalane'),
        args: ['--automation', '--data-dir', path.join(home, 'data')],
      },
    })
    .build();
  await driver.manage().setTimeouts({ script: 600000 });
  await driver.wait(() => driver.executeScript("return document.readyState === 'complete'"), 20000);
  return {
    driver,
    async stop() {
      try {
        await driver.quit();
      } catch {
        // "no such window": the console ends with its last window first.
      }
      driverProcess.kill();
      await new Promise((resolve) => driverProcess.once('exit', resolve));
    },
  };
}

// The checksum is installed once per page, so that the engine optimizes it
// across runs instead of starting cold in every script.
const INSTALL_CHECKSUM = `window.__benchChecksum = ${checksum.toString()};`;

// One request in the page: milliseconds to the ArrayBuffer and to its check.
const MEASURE = `
  const done = arguments[arguments.length - 1];
  const [road, crateName, track, expected] = arguments;
  (async () => {
    const body = JSON.stringify({ crateName, track });
    const start = performance.now();
    let buffer;
    if (road === 'scheme') {
      const response = await fetch('/__cmd/read_track', { method: 'POST', body });
      if (response.status !== 200) throw await response.text();
      buffer = await response.arrayBuffer();
    } else {
      buffer = await window.__corvalaneRawInvoke('read_track', body);
    }
    const received = performance.now();
    const sum = window.__benchChecksum(buffer);
    const verified = performance.now();
    if (sum !== expected) throw 'checksum ' + sum + ', expected ' + expected;
    return { answer: received - start, total: verified - start };
  })().then((value) => done({ value }), (error) => done({ error: String(error) }));`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const rate = (size, ms) => size / 1e6 / (ms / 1000);

async function main() {
  if (!existsSync(path.join(build, 'web-extensions')))
    throw new Error(`no ${build}/web-extensions: build first`);
  const home = mkdtempSync(path.join(os.tmpdir(), 'corvalane-bench-ipc-'));
  const rows = [];
  try {
    const files = makeCrate(home);
    for (const session of SESSIONS) {
      const run = await startConsole(home, session.env);
      try {
        const hasRaw = await run.driver.executeScript(
          "return typeof window.__corvalaneRawInvoke === 'function'",
        );
        if (!hasRaw)
          throw new Error('window.__corvalaneRawInvoke is missing: the extension did not load');
        await run.driver.executeScript(INSTALL_CHECKSUM);
        for (const [road, label] of session.roads) {
          for (const file of files) {
            const runs = [];
            for (let i = 0; i < RUNS; i++) {
              const result = await run.driver.executeAsyncScript(
                MEASURE,
                road,
                CRATE,
                file.track,
                file.expected,
              );
              if (result.error !== undefined)
                throw new Error(`${label}, ${file.track}: ${result.error}`);
              runs.push(result.value);
            }
            rows.push({ label, file, runs });
          }
        }
      } finally {
        await run.stop();
      }
    }
  } finally {
    // Retries: the console's own processes may still be closing files in it.
    rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  }

  console.log(
    `read_track, request to verified ArrayBuffer; ${RUNS} runs each, median (best). MB = 10^6 bytes.`,
  );
  console.log(
    'road'.padEnd(24) +
      'size'.padStart(9) +
      'answer ms'.padStart(20) +
      'verified ms'.padStart(20) +
      'answer MB/s'.padStart(16) +
      'verified MB/s'.padStart(16),
  );
  for (const { label, file, runs } of rows) {
    const answer = runs.map((r) => r.answer);
    const total = runs.map((r) => r.total);
    const pair = (m, b, digits) => `${m.toFixed(digits)} (${b.toFixed(digits)})`;
    console.log(
      label.padEnd(24) +
        `${file.size / MiB} MiB`.padStart(9) +
        pair(median(answer), Math.min(...answer), 1).padStart(20) +
        pair(median(total), Math.min(...total), 1).padStart(20) +
        pair(rate(file.size, median(answer)), rate(file.size, Math.min(...answer)), 0).padStart(
          16,
        ) +
        pair(rate(file.size, median(total)), rate(file.size, Math.min(...total)), 0).padStart(16),
    );
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
