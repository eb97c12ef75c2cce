// Starts the console under WebKitWebDriver and, inside its web view, renders 60 s of both
// decks through keylock, the mixer and the limiter offline: dry, then with each effect.
// Prints render time as a share of the audio's duration. Run through bench/mix-render/run.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { startConsole } from '../../tests/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const require = createRequire(path.join(repo, 'web/package.json'));
const { build } = require('vite');

const SECONDS = Number(process.env.BENCH_SECONDS ?? 60);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const EFFECTS = [
  'filter',
  'echo',
  'reverb',
  'roll',
  'spiral',
  'lowpass',
  'flanger',
  'phaser',
  'gate',
  'noise',
];
const GOALS = { dry: 0.2, effect: 0.3 };

/** page.ts and what it imports, as one script that defines `window.mixRender`. */
async function bundle() {
  const [output] = await build({
    root: path.join(repo, 'web'),
    configFile: false,
    logLevel: 'silent',
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(here, 'page.ts'), formats: ['iife'], name: 'mixRender' },
    },
  });
  return output.output[0].code;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const code = await bundle();
  const run = await startConsole();
  let result;
  try {
    await run.driver.manage().setTimeouts({ script: 1800000 });
    result = await run.driver.executeAsyncScript(
      `${code}
       const done = arguments[arguments.length - 1];
       mixRender.runMixRender(${SECONDS}, ${RUNS}, ${JSON.stringify(EFFECTS)})
         .then((value) => done({ value }), (error) => done({ error: String(error) }));`,
    );
  } finally {
    await run.stop();
  }
  if (result.error !== undefined) throw new Error(result.error);
  const { loopLatencyFrames, timings } = result.value;

  console.log(
    `${SECONDS} s of two decks (rates 0.97 and 1.03, keylock) through racks, crossfader and ` +
      `limiter, 48 kHz offline in the console's web view; median of ${RUNS} (best).`,
  );
  console.log(`Loop latency measured: ${loopLatencyFrames} frames.`);
  console.log('effect'.padEnd(10) + 'render ms'.padStart(20) + 'share'.padStart(18) + '  goal');
  let missed = false;
  for (const label of ['dry', ...EFFECTS]) {
    const ms = timings.filter((t) => t.label === label).map((t) => t.renderMs);
    const share = median(ms) / 1000 / SECONDS;
    const goal = label === 'dry' ? GOALS.dry : GOALS.effect;
    const ends = timings.filter((t) => t.label === label).map((t) => t.endRms);
    if (share > goal) missed = true;
    if (Math.min(...ends) < 0.01) throw new Error(`${label}: the decks fell silent`);
    console.log(
      label.padEnd(10) +
        `${median(ms).toFixed(0)} (${Math.min(...ms).toFixed(0)})`.padStart(20) +
        `${(share * 100).toFixed(1)} % (${((Math.min(...ms) / 1000 / SECONDS) * 100).toFixed(1)} %)`.padStart(
          18,
        ) +
        `  ≤ ${goal * 100} %${share > goal ? '  MISSED' : ''}`,
    );
  }
  if (missed) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
