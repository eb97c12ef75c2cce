// essentia.js run directly in Node on the benchmark's samples, with the worker's settings:
// the yardstick for the worker. Prints one JSON line. Run by run.mjs in a process of its own,
// so that its peak memory is its own.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';
import { keySamples, rhythmSamples } from './samples.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(repo, 'web/package.json'));
const runs = Number(process.argv[2] ?? 3);

/** Resident and peak resident memory of this process (MB). */
function memory() {
  const status = readFileSync('/proc/self/status', 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)[1]) / 1024;
  return { rss: field('VmRSS'), peak: field('VmHWM') };
}

const rhythm = rhythmSamples();
const key = keySamples();
// The peak so far belongs to making the samples: count only what comes after.
writeFileSync('/proc/self/clear_refs', '5');
const before = memory();
// Loading the library compiles its binary, as the worker's start does.
const started = performance.now();
const { EssentiaWASM, Essentia } = require('essentia.js');
const essentia = new Essentia(EssentiaWASM);
const startMs = performance.now() - started;

const rhythmMs = [];
const keyMs = [];
let bpm = 0;
let scale = '';
for (let run = 0; run < runs; run++) {
  let begin = performance.now();
  const signal = essentia.arrayToVector(rhythm);
  const found = essentia.RhythmExtractor2013(signal, 208, 'multifeature', 70);
  bpm = found.bpm;
  signal.delete();
  found.ticks.delete();
  found.estimates.delete();
  found.bpmIntervals.delete();
  rhythmMs.push(performance.now() - begin);

  begin = performance.now();
  const audio = essentia.arrayToVector(key);
  const result = essentia.KeyExtractor(
    audio,
    true,
    4096,
    4096,
    12,
    3500,
    60,
    25,
    0.2,
    'edma',
    22050,
  );
  scale = `${result.key} ${result.scale}`;
  audio.delete();
  keyMs.push(performance.now() - begin);
}
const after = memory();
console.log(
  JSON.stringify({ startMs, rhythmMs, keyMs, bpm, key: scale, growthMb: after.peak - before.rss }),
);
