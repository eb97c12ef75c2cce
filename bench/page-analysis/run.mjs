// Page analysis benchmark: the analysis worker's time and memory for a six-minute track in
// headless Chromium, beside essentia.js run in Node on the same samples, and the quick
// analysis ("FAST") of the same track on the page's main thread.
// Usage (after `npm run build` in web/): node bench/page-analysis/run.mjs
// Exits with 1 when FAST misses its goal.
/* global window, Worker, performance, OfflineAudioContext -- used inside page.evaluate */
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../../web/browser/chromium.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const web = path.join(repo, 'web');
const { createServer } = createRequire(path.join(web, 'package.json'))('vite');

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
/** FAST on six minutes of audio, on the page's main thread (ms). */
const FAST_GOAL_MS = 2000;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor((sorted.length - 1) / 2)];
};

/** Resident memory and its peak since the last reset (MB) of a process. */
function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

/** The browser's renderer processes; a page's dedicated worker runs on a thread of one. */
async function renderers(browser) {
  const session = await browser.newBrowserCDPSession();
  const { processInfo } = await session.send('SystemInfo.getProcessInfo');
  await session.detach();
  return processInfo.filter((info) => info.type === 'renderer').map((info) => info.id);
}

async function startPage() {
  const worker = readFileSync(path.join(web, 'dist/beat-worker.js'));
  const server = await createServer({
    root: web,
    logLevel: 'silent',
    // The samples module lives beside this script, outside the page's folder.
    server: { host: '127.0.0.1', port: 0, strictPort: false, fs: { allow: [repo] } },
    plugins: [
      {
        name: 'bench-routes',
        configureServer(dev) {
          dev.middlewares.use('/beat-worker.js', (_request, response) => {
            response.setHeader('Content-Type', 'text/javascript');
            response.end(worker);
          });
          dev.middlewares.use('/blank.html', (_request, response) => {
            response.setHeader('Content-Type', 'text/html');
            response.end('<!doctype html><title>bench</title>');
          });
        },
      },
    ],
  });
  await server.listen();
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.resolvedUrls.local[0]}blank.html`);
  await page.evaluate(
    async (samples) => {
      const { keySamples, rhythmSamples } = await import(samples);
      window.bench = { rhythm: rhythmSamples(), key: keySamples() };
    },
    `/@fs${path.join(here, 'samples.mjs')}`,
  );
  return {
    page,
    pids: await renderers(browser),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** One fresh worker: its start, then the rhythm and key requests, each timed from its post. */
async function workerRun(page, pids) {
  // The copies the page hands over are made first: a deck has them before it posts.
  await page.evaluate(() => {
    window.bench.copies = { rhythm: window.bench.rhythm.slice(), key: window.bench.key.slice() };
  });
  const before = pids.map((pid) => {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
    return memory(pid).rss;
  });
  const times = await page.evaluate(async () => {
    const { rhythm, key } = window.bench.copies;
    delete window.bench.copies;
    const worker = new Worker('/beat-worker.js', { type: 'module' });
    const ask = (message, transfer) =>
      new Promise((resolve, reject) => {
        const begin = performance.now();
        worker.onerror = (event) => reject(new Error(event.message));
        worker.onmessage = ({ data }) => {
          if (data.status === 'essentia') return;
          if (data.status === 'error') reject(new Error(data.error));
          else resolve({ ms: performance.now() - begin, data });
        };
        worker.postMessage(message, transfer);
      });
    // Its first answer includes loading the script and compiling Essentia's binary.
    const probe = key.slice(0, 22050);
    const start = await ask({ id: 0, kind: 'key', samples: probe, sampleRate: 22050 }, [
      probe.buffer,
    ]);
    const grid = await ask({ id: 1, samples: rhythm, duration: 360, referenceBpm: 128 }, [
      rhythm.buffer,
    ]);
    const found = await ask({ id: 2, kind: 'key', samples: key, sampleRate: 22050 }, [key.buffer]);
    worker.terminate();
    return {
      startMs: start.ms,
      rhythmMs: grid.ms,
      keyMs: found.ms,
      bpm: grid.data.bpm,
      key: `${found.data.key} ${found.data.scale}`,
    };
  });
  const growthMb = Math.max(...pids.map((pid, i) => memory(pid).peak - before[i]));
  return { ...times, growthMb };
}

async function fastRuns(page) {
  return page.evaluate(async (runs) => {
    const { analyzeFast } = await import('/analysis/quickAnalysis.ts');
    const { rhythm } = window.bench;
    const buffer = new OfflineAudioContext(2, 1, 44100).createBuffer(2, rhythm.length, 44100);
    buffer.copyToChannel(rhythm, 0);
    buffer.copyToChannel(rhythm, 1);
    const times = [];
    let bpm = 0;
    for (let run = 0; run < runs; run++) {
      const begin = performance.now();
      bpm = (await analyzeFast(buffer)).bpm;
      times.push(performance.now() - begin);
    }
    return { times, bpm };
  }, RUNS);
}

const page = await startPage();
let worker;
let fast;
try {
  worker = [];
  for (let run = 0; run < RUNS; run++) worker.push(await workerRun(page.page, page.pids));
  fast = await fastRuns(page.page);
} finally {
  await page.close();
}
const node = JSON.parse(
  execFileSync(process.execPath, [path.join(here, 'essentiaNode.mjs'), String(RUNS)], {
    encoding: 'utf8',
  }),
);

const pick = (key) => median(worker.map((run) => run[key]));
const rows = [
  ['start (load, compile)', pick('startMs'), node.startMs],
  ['rhythm, 6 min at 44.1 kHz', pick('rhythmMs'), median(node.rhythmMs)],
  ['key, 2 min at 22.05 kHz', pick('keyMs'), median(node.keyMs)],
];
const cell = (value, width = 12) => value.padStart(width);
console.log(
  `Page analysis, median of ${RUNS} runs (worker: headless Chromium; Node ${process.version})`,
);
console.log(`${'request'.padEnd(28)}${cell('worker ms')}${cell('Node ms')}${cell('ratio', 8)}`);
for (const [name, ours, theirs] of rows) {
  console.log(
    `${name.padEnd(28)}${cell(ours.toFixed(0))}${cell(theirs.toFixed(0))}${cell((ours / theirs).toFixed(2), 8)}`,
  );
}
const growth = pick('growthMb');
console.log(
  `${'peak memory growth, MB'.padEnd(28)}${cell(growth.toFixed(0))}${cell(node.growthMb.toFixed(0))}${cell((growth / node.growthMb).toFixed(2), 8)}`,
);
console.log(
  `results: worker ${worker[0].bpm} BPM, ${worker[0].key}; Node ${node.bpm.toFixed(2)} BPM, ${node.key}`,
);
const fastMs = median(fast.times);
console.log(
  `FAST, 6 min stereo at 44.1 kHz: ${fastMs.toFixed(0)} ms (goal under ${FAST_GOAL_MS}), ${fast.bpm} BPM`,
);
if (fastMs >= FAST_GOAL_MS) {
  console.log('FAST missed its goal');
  process.exitCode = 1;
}
