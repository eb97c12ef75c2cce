// Times key presses in the real console under Xvfb: an XTEST key press, the page's
// handler, the next animation frame; and the CPU time that opening and closing the
// keyboard guide costs the application and its web processes. Run through
// bench/key-latency/run.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { cpuSeconds, processTree } from '../common/processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const build = path.resolve(process.argv[2] ?? path.join(here, '../../build'));
process.env.CORVALANE_APP ??= path.join(build, 'corvalane');
const { focusMainWindow, inPage, sleep, startConsole } = await import('../../tests/e2e/harness.mjs');

const PRESSES = Number(process.env.BENCH_PRESSES ?? 50);
const CPU_RUNS = Number(process.env.BENCH_RUNS ?? 3);
/** Goals: a key press reaches the page's handler within a frame; opening and closing the guide costs under half a CPU second. */
const HANDLER_GOAL_MS = 16;
const GUIDE_CPU_GOAL_S = 0.5;

// Records, for each press of a watched key, when a handler first saw it (a page key
// event or a native transport key) and when the next animation frame began.
const RECORDER = `
  window.__latency = [];
  const codes = new Set(['KeyG', 'KeyT', 'Slash']);
  const now = () => performance.timeOrigin + performance.now();
  const note = (code, via) => {
    const entry = { code, via, handler: now(), frame: null };
    window.__latency.push(entry);
    requestAnimationFrame(() => { entry.frame = now(); });
  };
  window.addEventListener('keydown', (e) => {
    if (!e.repeat && codes.has(e.code)) note(e.code, 'page');
  }, true);
  window.addEventListener('corvalane-native-control', (e) => {
    const d = e.detail;
    if (d.phase === 'down' && !d.repeat && codes.has(d.code)) note(d.code, 'native');
  }, true);
  return true;`;

function presser() {
  const child = spawn('/usr/bin/python3', [path.join(here, 'press.py')], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.resolve(Number(line)));
  child.once('exit', (code) => {
    for (const { reject } of waiting.splice(0)) reject(new Error(`press.py ended (${code})`));
  });
  return {
    press(key) {
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no press of ${key} in 5 s`)), 5000);
        waiting.push({
          resolve: (at) => (clearTimeout(timer), resolve(at)),
          reject: (error) => (clearTimeout(timer), reject(error)),
        });
        child.stdin.write(`${key}\n`);
      });
    },
    close: () => child.stdin.end(),
  };
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return String(pid);
  }
}

function appPid(dataDir) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (path.basename(args[0]) === 'corvalane' && args.includes(dataDir)) return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error('the application process was not found');
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
};

async function measure(run, keys, press, gapMs) {
  await inPage(run.driver, 'window.__latency.length = 0; return true;');
  const pressed = [];
  for (const key of keys) {
    pressed.push(await press(key));
    await sleep(gapMs);
  }
  // The last frame may still be on its way: wait for it, within bounds.
  const { value: seen } = await inPage(
    run.driver,
    `for (let i = 0; i < 100 && window.__latency.some((e) => e.frame === null); i++)
       await new Promise((resolve) => setTimeout(resolve, 50));
     return window.__latency;`,
  );
  if (seen.length !== pressed.length || seen.some((entry) => entry.frame === null)) {
    throw new Error(`${pressed.length} presses, ${seen.length} seen by the page`);
  }
  return seen.map((entry, i) => ({
    ...entry,
    toHandler: entry.handler - pressed[i],
    toFrame: entry.frame - pressed[i],
  }));
}

const row = (name, entries) => {
  const cell = (key, q) => quantile(entries.map((e) => e[key]), q).toFixed(1).padStart(8);
  return `| ${name.padEnd(26)} | ${String(entries.length).padStart(7)} | ${cell('toHandler', 0.5)} | ${cell('toHandler', 0.95)} | ${cell('toFrame', 0.5)} | ${cell('toFrame', 0.95)} |`;
};

const run = await startConsole();
const keys = presser();
try {
  await sleep(3000); // let the console settle: audio graph, first analysis of nothing
  focusMainWindow();
  await inPage(run.driver, RECORDER);
  const { value: skew } = await inPage(
    run.driver,
    'return performance.timeOrigin + performance.now() - Date.now();',
  );

  console.error('key-latency: deck keys');
  const volumeKeys = Array.from({ length: PRESSES }, (_, i) => (i % 2 ? 't' : 'g'));
  const deck = await measure(run, volumeKeys, keys.press, 250);
  console.error('key-latency: the guide key');
  const guide = await measure(
    run,
    Array.from({ length: PRESSES }, () => 'shift+slash'),
    keys.press,
    900,
  );
  // With the guide open the same keys light their key caps instead.
  await keys.press('shift+slash');
  await sleep(1500);
  const lighting = await measure(run, volumeKeys, keys.press, 250);
  await keys.press('shift+slash');
  await sleep(1500);
  const opening = guide.filter((_, i) => i % 2 === 0);
  const closing = guide.filter((_, i) => i % 2 === 1);

  console.error('key-latency: CPU time');
  const pids = processTree(appPid(run.dataDir));
  const idle = [];
  const guideCpu = [];
  for (let i = 0; i < CPU_RUNS; i++) {
    let before = cpuSeconds(pids);
    await sleep(4000);
    idle.push(cpuSeconds(pids) - before);
    before = cpuSeconds(pids);
    await keys.press('shift+slash');
    await sleep(2000);
    await keys.press('shift+slash');
    await sleep(2000);
    guideCpu.push(cpuSeconds(pids) - before);
  }
  const { value: open } = await inPage(
    run.driver,
    "return document.body.classList.contains('help-open');",
  );
  if (open) throw new Error('the guide was left open');

  console.log(`Key latency in ms (${PRESSES} presses each; page clock skew ${skew.toFixed(1)} ms)\n`);
  console.log('| keys                       | presses | handler median |   p95 | frame median |   p95 |');
  console.log('|---|---:|---:|---:|---:|---:|');
  console.log(row(`deck A volume (G, T)`, deck));
  console.log(row('G, T in the open guide', lighting));
  console.log(row('? opening the guide', opening));
  console.log(row('? closing the guide', closing));
  const median = (values) => quantile(values, 0.5).toFixed(2);
  console.log(`\nCPU seconds, application and web processes (${pids.map(processName).join(', ')}), median of ${CPU_RUNS}\n`);
  console.log('| 4 s idle | 4 s with the guide opened, then closed after 2 s | guide cost |');
  console.log('|---:|---:|---:|');
  const extra = guideCpu.map((value, i) => value - idle[i]);
  console.log(`| ${median(idle)} | ${median(guideCpu)} | ${median(extra)} |`);
  const handlerMedians = [deck, opening, closing].map((entries) =>
    quantile(entries.map((e) => e.toHandler), 0.5),
  );
  const handlerMet = handlerMedians.every((value) => value < HANDLER_GOAL_MS);
  const cpuMet = quantile(extra, 0.5) < GUIDE_CPU_GOAL_S;
  console.log(
    `\nGoal: key to handler median under ${HANDLER_GOAL_MS} ms (deck key and ?): ${handlerMet ? 'met' : 'MISSED'}; ` +
      `guide under ${GUIDE_CPU_GOAL_S} s of CPU: ${cpuMet ? 'met' : 'MISSED'}`,
  );
  if (!handlerMet || !cpuMet) process.exitCode = 1;
} finally {
  keys.close();
  await run.stop();
}
