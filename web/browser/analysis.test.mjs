/* global window, OfflineAudioContext, fetch -- used inside page.evaluate, which runs in the browser */
// The page's analysis in a real browser: Vite's dev server serves the analysis modules, and
// the built worker is served at the web root as in the application.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { createServer } from 'vite';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const fixtures = mkdtempSync(path.join(os.tmpdir(), 'corvalane-analysis-'));
let server;
let browser;

/** A route answering with a file's bytes and a content type. */
const serve = (file, type) => (_request, response) => {
  response.setHeader('Content-Type', type);
  response.end(readFileSync(file));
};

before(async () => {
  // A stereo 1 kHz sine peaking at −20 dBFS, made and measured by ffmpeg.
  execFileSync('ffmpeg', [
    ...['-v', 'error', '-f', 'lavfi', '-i'],
    'aevalsrc=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=48000:d=20',
    ...['-c:a', 'pcm_f32le', path.join(fixtures, 'tone.wav')],
  ]);
  server = await createServer({
    root: web,
    logLevel: 'silent',
    server: { host: '127.0.0.1', port: 0, strictPort: false },
    plugins: [
      {
        name: 'analysis-fixtures',
        configureServer(dev) {
          dev.middlewares.use(
            '/beat-worker.js',
            serve(path.join(web, 'dist/beat-worker.js'), 'text/javascript'),
          );
          dev.middlewares.use(
            '/fixtures/tone.wav',
            serve(path.join(fixtures, 'tone.wav'), 'audio/wav'),
          );
          // An empty page on the dev server's origin, so the console itself does not start.
          dev.middlewares.use('/blank.html', (_request, response) => {
            response.setHeader('Content-Type', 'text/html');
            response.end('<!doctype html><title>analysis</title>');
          });
        },
      },
    ],
  });
  await server.listen();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
  rmSync(fixtures, { recursive: true, force: true });
});

async function blankPage() {
  const page = await browser.newPage();
  await page.goto(`${server.resolvedUrls.local[0]}blank.html`);
  return page;
}

/** ffmpeg's integrated loudness of a file (LUFS), from its ebur128 summary. */
function ebur128(file) {
  const run = spawnSync(
    'ffmpeg',
    ['-nostats', '-hide_banner', '-i', file, '-af', 'ebur128', '-f', 'null', '-'],
    { encoding: 'utf8' },
  );
  const summary = run.stderr.slice(run.stderr.lastIndexOf('Summary:'));
  const match = /I:\s*(-?[\d.]+) LUFS/.exec(summary);
  assert.ok(match, `no integrated loudness in ffmpeg's report:\n${run.stderr}`);
  return Number(match[1]);
}

test('the worker grid of a generated kick track lands within 10 ms of the kicks', async () => {
  const page = await blankPage();
  const result = await page.evaluate(async () => {
    const { drumLoop, kickTimes } = await import('/browser/signals.mjs');
    const { analyzeFast } = await import('/analysis/quickAnalysis.ts');
    const { analyzeRhythmOnce } = await import('/analysis/rhythmOnce.ts');
    // 48 kHz, as many sound cards run: the client converts to the worker's 44.1 kHz.
    const rate = 48000;
    const seconds = 60;
    const mono = drumLoop(rate, seconds, 126, 0.37);
    const buffer = new OfflineAudioContext(2, 1, rate).createBuffer(2, mono.length, rate);
    buffer.copyToChannel(mono, 0);
    buffer.copyToChannel(mono, 1);
    const quick = await analyzeFast(buffer, true);
    const grid = await analyzeRhythmOnce(buffer, quick.bpm);
    const kicks = kickTimes(126, seconds, 0.37);
    const beat = 60 / 126;
    // Beats before the first kick continue the kicks' pulse backwards.
    const offKick = (t) => {
      const d = (((t - kicks[0]) % beat) + beat) % beat;
      return Math.min(d, beat - d);
    };
    const bars = (t) => {
      const d = (((t - kicks[0]) % (4 * beat)) + 4 * beat) % (4 * beat);
      return Math.min(d, 4 * beat - d);
    };
    return {
      bpm: grid.bpm,
      beats: grid.beats.length,
      worstBeat: Math.max(...grid.beats.map(offKick)),
      worstDownbeat: Math.max(...grid.downbeats.map(bars)),
      last: grid.beats.at(-1),
    };
  });
  assert.equal(result.bpm, 126);
  assert.ok(result.beats > 120, `only ${result.beats} beats`);
  assert.ok(result.worstBeat <= 0.01, `a beat lies ${result.worstBeat} s from the kicks`);
  assert.ok(result.worstDownbeat <= 0.01, `a downbeat lies ${result.worstDownbeat} s from bar one`);
  assert.ok(result.last > 60 - 60 / 126 && result.last <= 60);
});

test('an A-minor chord gives 8A', async () => {
  const page = await blankPage();
  const code = await page.evaluate(async () => {
    const { tones } = await import('/browser/signals.mjs');
    const { detectKey } = await import('/analysis/keyDetection.ts');
    const rate = 44100;
    // A2 under A3, C4 and E4.
    const chord = tones(rate, 30, [110, 220, 261.63, 329.63], 0.15);
    const buffer = new OfflineAudioContext(1, 1, rate).createBuffer(1, chord.length, rate);
    buffer.copyToChannel(chord, 0);
    return detectKey(buffer);
  });
  assert.equal(code, '8A');
});

test('the one-shot client refuses a worker tempo of 230', async () => {
  const page = await blankPage();
  // A worker that answers every request with a tempo outside 55..220.
  await page.route('**/beat-worker.js', (route) =>
    route.fulfill({
      contentType: 'text/javascript',
      body: `self.onmessage = (event) => {
        const id = event.data.id;
        self.postMessage({ id, status: 'essentia' });
        self.postMessage({ id, status: 'done', bpm: 230, beats: [0.5, 0.76], downbeats: [0.5],
          kickConfidence: 1, barConfidence: 1, gridOffset: 0, engine: 'ESSENTIA' });
      };`,
    }),
  );
  const outcome = await page.evaluate(async () => {
    const { analyzeRhythmOnce } = await import('/analysis/rhythmOnce.ts');
    const buffer = new OfflineAudioContext(1, 1, 44100).createBuffer(1, 44100, 44100);
    return analyzeRhythmOnce(buffer, 120).then(
      (grid) => ({ grid }),
      (error) => ({ error: String(error) }),
    );
  });
  assert.deepEqual(outcome, { error: 'Essentia returned an invalid rhythm analysis' });
});

test('loudness: a −20 dBFS stereo sine reads as ffmpeg reads it; silence and a short track read −70', async () => {
  const reference = ebur128(path.join(fixtures, 'tone.wav'));
  const page = await blankPage();
  const result = await page.evaluate(async () => {
    const { measureLoudness, trackLoudness } = await import('/analysis/loudness.ts');
    const bytes = await (await fetch('/fixtures/tone.wav')).arrayBuffer();
    const tone = await new OfflineAudioContext(2, 1, 48000).decodeAudioData(bytes);
    const silent = (seconds) =>
      new OfflineAudioContext(2, 1, 44100).createBuffer(2, 44100 * seconds, 44100);
    window.localStorage.clear();
    const measured = await trackLoudness('tone.wav', tone);
    return {
      measured,
      stored: window.localStorage.getItem('corvalane-track-lufs:tone.wav'),
      silence: await measureLoudness(silent(5)),
      short: await measureLoudness(silent(0.3)),
    };
  });
  assert.ok(
    Math.abs(result.measured - reference) <= 0.5,
    `measured ${result.measured} LUFS, ffmpeg ${reference} LUFS`,
  );
  assert.equal(result.stored, result.measured.toFixed(1));
  assert.equal(result.silence, -70);
  assert.equal(result.short, -70);
});
