// Loads a six-minute 320 kbit/s MP3 from a crate onto deck A with the "1" key, in the
// real console, five times with the analysis cache cold and five times warm. Times, in the
// page, from the key press to the deck holding the decoded track (playable) and to the
// native grid shown, and reads the web process's resident memory after each load.
// Run through bench/deck-load/run.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const build = path.resolve(process.argv[2] ?? path.join(repo, 'build'));
process.env.CORVALANE_APP = path.join(build, 'corvalane');
const { focusMainWindow, inPage, sleep, startConsole, tempFolder, xdotool } = await import(
  '../../tests/e2e/harness.mjs'
);
const { crateFolder, drumLoop, stereoWav } = await import('../../tests/e2e/drums.mjs');
const { reportGoals } = await import('../common/goals.mjs');

const CRATE = 'Bench';
const TRACK = 'Six Minutes - Drum Loop.mp3';
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const DECODE_RUNS = 5;
/** A load's longest wait for its native grid (ms): a cold analysis of six minutes. */
const GRID_TIMEOUT_MS = 120000;
/** A "1" press not seen by the page within this (ms) is sent again, up to this many times. */
const KEY_WAIT_MS = 5000;
const KEY_PRESSES = 3;
/** After the quick analysis, the load's other background work (key, loudness) settles before memory is read. */
const SETTLE_MS = 4000;

function makeTrack(home) {
  const folder = crateFolder(home, CRATE);
  const wav = path.join(home, 'six.wav');
  mkdirSync(folder, { recursive: true });
  writeFileSync(wav, stereoWav(drumLoop({ seconds: 360, bpm: 126 })));
  execFileSync('ffmpeg', [
    '-nostdin', '-hide_banner', '-loglevel', 'error', '-i', wav,
    '-c:a', 'libmp3lame', '-b:a', '320k', path.join(folder, TRACK),
  ]);
  rmSync(wav);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** decode_track's own time (its "[decode]" line), median of runs after one untimed run. */
function decodeMs(home, sampleRate) {
  const args = JSON.stringify({ crateName: CRATE, track: TRACK, sampleRate });
  const times = [];
  for (let i = 0; i <= DECODE_RUNS; i++) {
    const result = spawnSync(path.join(build, 'corvalane-cmd'), ['decode_track', args], {
      env: { ...process.env, HOME: home },
      stdio: ['ignore', 'ignore', 'pipe'],
      encoding: 'utf8',
    });
    if (result.status !== 0) throw new Error(`decode_track failed: ${result.stderr}`);
    // "[decode] … · 557.923366ms"
    const last = result.stderr.split('\n').filter((line) => line.startsWith('[decode]')).at(-1);
    const text = last.split(/\s+/).at(-1);
    const value = parseFloat(text);
    const ms = text.endsWith('ms') ? value : text.endsWith('µs') ? value / 1000 : value * 1000;
    if (i > 0) times.push(ms);
  }
  return median(times);
}

/** The console's web process: the WebKitWebProcess child of the console. */
function webProcess(dataDir) {
  const consolePid = execFileSync('pgrep', ['-f', '--', `--data-dir ${dataDir}`], {
    encoding: 'utf8',
  })
    .trim()
    .split('\n')[0];
  for (const pid of execFileSync('pgrep', ['-P', consolePid], { encoding: 'utf8' })
    .trim()
    .split('\n')) {
    const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    if (name.startsWith('WebKitWebProces')) return pid;
  }
  throw new Error('no web process found');
}

const rssMb = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((entry) => entry.startsWith('VmRSS:'));
  return Number(line.split(/\s+/)[1]) / 1024;
};

// Page code: arms the timers of one load; the key press itself comes from the X server.
// Besides the page's own key event it notes a "1" that reached the page only as a native
// deck key (the console takes "1" for its effect pads outside the library), and the window's
// focus, so that a press the load never saw says where it went.
const ARM = `
  const deck = window.__corvalaneDecks.A;
  const times = { key: null, reset: null, playable: null, grid: null, status: null, native: false };
  window.__benchLoad = times;
  window.__benchStop?.();
  const unsubscribe = deck.subscribe(() => {
    const { status, loaded } = deck.state();
    const now = performance.now();
    times.status = status;
    if (times.key === null) return;
    if (times.reset === null && status === 'DECODING') times.reset = now;
    if (times.reset !== null && times.playable === null && loaded) times.playable = now;
    if (times.playable !== null && times.grid === null && status.startsWith('METER LINE · BAR'))
      times.grid = now;
  });
  const onKey = (event) => {
    if (event.key === '1' && times.key === null) times.key = event.timeStamp;
  };
  const onNative = (event) => {
    if (event.detail?.key === '1' && event.detail.phase === 'down') times.native = true;
  };
  window.addEventListener('keydown', onKey, { capture: true });
  window.addEventListener('corvalane-native-control', onNative);
  window.__benchStop = () => {
    unsubscribe();
    window.removeEventListener('keydown', onKey, { capture: true });
    window.removeEventListener('corvalane-native-control', onNative);
  };
  return true;`;

/** Page code: whether deck A's overview is drawn (its quick analysis has ended). */
const OVERVIEW_DRAWN = `return (window.__corvalaneDecks.A.snapshot().analysis?.bands?.low?.length ?? 0) > 0;`;

/** Page code: what the page shows of the keyboard's way in, for a press it never saw. */
const KEY_STATE = `return {
  view: document.body.className || 'mix view',
  pageFocus: document.hasFocus(),
  active: document.activeElement?.tagName ?? null,
};`;

/** Where a press the page never saw as its own key event went. */
async function missedPress(run, times) {
  const page = (await inPage(run.driver, KEY_STATE)).value;
  let focus;
  try {
    focus = xdotool('getwindowfocus');
  } catch {
    focus = 'none';
  }
  const windows = xdotool('search', '--onlyvisible', '--name', '^Corvalane$').split('\n');
  const where = times.native
    ? 'the console took it as a native deck key'
    : 'the page saw no key';
  return `${where}; X focus ${focus}, console windows ${windows.join(' ')}, page focus ${page.pageFocus}, active ${page.active}, view ${page.view}`;
}

async function oneLoad(run, pid) {
  const armed = await inPage(run.driver, ARM);
  if (armed.error) throw new Error(armed.error);
  focusMainWindow();
  xdotool('key', '1');
  const deadline = Date.now() + GRID_TIMEOUT_MS;
  // A press the window missed (focus still moving on a busy machine) is sent again; each
  // miss is reported with where the key went.
  const misses = [];
  let pressedAt = Date.now();
  let times;
  for (;;) {
    times = (await inPage(run.driver, 'return window.__benchLoad;')).value;
    if (times.grid !== null) break;
    if (times.key === null && Date.now() - pressedAt > KEY_WAIT_MS) {
      misses.push(await missedPress(run, times));
      if (misses.length === KEY_PRESSES) {
        const seen = misses.map((miss, i) => `press ${i + 1}: ${miss}`).join('; ');
        return { failed: `the page never saw "1" as its own key: ${seen}` };
      }
      await inPage(run.driver, 'window.__benchLoad.native = false; return true;');
      focusMainWindow();
      xdotool('key', '1');
      pressedAt = Date.now();
    }
    if (Date.now() > deadline)
      return { failed: `no native grid within ${GRID_TIMEOUT_MS / 1000} s: ${JSON.stringify(times)}` };
    await sleep(50);
  }
  // The quick analysis (its overview) ends the load's own work; memory is read a while after.
  for (let waited = 0; waited < GRID_TIMEOUT_MS; waited += 100) {
    const drawn = (await inPage(run.driver, OVERVIEW_DRAWN)).value;
    if (drawn) break;
    await sleep(100);
  }
  await sleep(SETTLE_MS);
  return {
    playable: times.playable - times.key,
    grid: times.grid - times.key,
    rss: rssMb(pid),
    status: times.status,
    presses: misses.length + 1,
  };
}

async function main() {
  const home = tempFolder('bench-deck-load');
  let run;
  try {
    makeTrack(home);
    run = await startConsole({ home });
    const pid = webProcess(run.dataDir);
    // The library view, for its "1" key: the crate list is in the page in the mix view
    // too (the quick-load drawer), so the view itself is waited for.
    const ready = await inPage(
      run.driver,
      `for (let i = 0; i < 400; i++) {
         const deck = window.__corvalaneDecks?.A;
         const library = document.body.classList.contains('library-mode');
         if (library && deck?.context()?.state === 'running' && document.querySelector('.crate-list > button[data-track]'))
           return deck.context().sampleRate;
         if (!library) [...document.querySelectorAll('.view-switch button')].find((b) => b.textContent === 'LIBRARY')?.click();
         await new Promise((r) => setTimeout(r, 50));
       }
       throw 'the console did not get ready: view ' + (document.body.className || 'mix');`,
    );
    if (ready.error) throw new Error(ready.error);
    const sampleRate = ready.value;
    const decode = decodeMs(home, sampleRate);

    const rows = [];
    const failures = [];
    for (const cache of ['cold', 'warm']) {
      for (let i = 0; i < RUNS; i++) {
        if (cache === 'cold') rmSync(path.join(run.dataDir, 'analysis-cache'), { recursive: true, force: true });
        const row = await oneLoad(run, pid);
        if (row.failed) failures.push(`load ${rows.length + failures.length + 1} (${cache}): ${row.failed}`);
        else rows.push({ cache, load: rows.length + failures.length + 1, ...row });
      }
    }

    console.log(`decode_track ${TRACK} at ${sampleRate} Hz: ${decode.toFixed(0)} ms (median of ${DECODE_RUNS}); load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
    console.log('load  cache  playable ms  grid ms  grid − playable ms  web RSS MB  presses');
    for (const row of rows) {
      console.log(
        `${String(row.load).padStart(4)}  ${row.cache.padEnd(5)}  ${row.playable.toFixed(0).padStart(11)}  ${row.grid
          .toFixed(0)
          .padStart(7)}  ${(row.grid - row.playable).toFixed(0).padStart(18)}  ${row.rss.toFixed(0).padStart(10)}  ${String(row.presses).padStart(7)}`,
      );
    }
    for (const failure of failures) console.log(`failed ${failure}`);
    if (rows.length === 0) {
      reportGoals([['deck-load: loads measured', '0', `${RUNS * 2}`, false]]);
      process.exitCode = 1;
      return;
    }
    const playable = median(rows.map((row) => row.playable));
    const warmGap = median(rows.filter((row) => row.cache === 'warm').map((row) => row.grid - row.playable));
    const first = rows[0].rss;
    const fifth = rows[Math.min(RUNS, rows.length) - 1].rss;
    const last = rows.at(-1).rss;
    const limit = 1.5 * decode + 100;
    const met = reportGoals([
      ['deck-load: key → playable (median)', `${playable.toFixed(0)} ms`, `<= 1.5 × decode + 100 = ${limit.toFixed(0)} ms`, playable <= limit],
      ['deck-load: warm grid after playable', `${warmGap.toFixed(0)} ms`, '<= 50 ms', warmGap <= 50],
      // Growth is what a leak shows; the first load's figure may still hold garbage not yet collected.
      [`deck-load: web RSS after ${RUNS} loads`, `${fifth.toFixed(0)} MB`, `<= 10 % over ${first.toFixed(0)} MB`, fifth <= 1.1 * first],
      [`deck-load: web RSS after ${rows.length} loads`, `${last.toFixed(0)} MB`, `<= 10 % over ${first.toFixed(0)} MB`, last <= 1.1 * first],
      ['deck-load: loads measured', String(rows.length), String(RUNS * 2), failures.length === 0],
    ]);
    process.exitCode = met ? 0 : 1;
  } finally {
    await run?.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();
