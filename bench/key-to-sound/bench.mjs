// Starts the console under WebKitWebDriver with a temporary HOME holding one crate with two
// generated tones, loads them onto decks A and B as the library does, with grids so both
// scopes draw, plays deck B with L, then presses S with xdotool (play, then pause) and
// measures each play of deck A from the key to the first block of sound the keylock
// worklet outputs. Run through bench/key-to-sound/run.
import {
  focusMainWindow,
  inPage,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from '../../tests/e2e/harness.mjs';
import { withGrid } from '../../tests/e2e/grids.mjs';
import { addToneTrack, loadOnDeck } from '../../tests/e2e/tone.mjs';
import os from 'node:os';
import { reportGoals } from '../common/goals.mjs';
import { quantile } from '../common/stats.mjs';

const CRATE = 'Bench';
const TRACK = 'Key To Sound.wav';
const OTHER = 'Other Deck.wav';
const PLAYS = Number(process.env.BENCH_RUNS ?? 20);
/** Goals: the key event to sound within this (median), plus one render quantum… */
const GOAL_MS = 10;
/** …and within this at the 95th percentile. */
const P95_GOAL_MS = 25;

// Page code: records S key events (native monitor or page) and the worklet's "sounding"
// reports, each mapped to the page's clock with the context's output timestamp.
const RECORDER = `
  const deck = window.__corvalaneDecks.A;
  const context = deck.context();
  window.__bench = { keys: [], sounds: [] };
  window.addEventListener("corvalane-native-control", (event) => {
    const d = event.detail;
    if (d?.code === "KeyS" && d.phase === "down") window.__bench.keys.push({ kind: "native", at: event.timeStamp, audio: context.currentTime });
  }, true);
  window.addEventListener("keydown", (event) => {
    if (event.code === "KeyS") window.__bench.keys.push({ kind: "page", at: event.timeStamp, audio: context.currentTime });
  }, true);
  deck.keylockPort().addEventListener("message", (event) => {
    if (event.data?.type !== "sounding") return;
    const now = performance.now();
    const stamp = context.getOutputTimestamp();
    window.__bench.sounds.push({ time: event.data.time, now, currentTime: context.currentTime,
      contextTime: stamp.contextTime, performanceTime: stamp.performanceTime });
  });
  return { sampleRate: context.sampleRate, outputLatency: context.outputLatency ?? null,
           baseLatency: context.baseLatency ?? null, timeOrigin: performance.timeOrigin };`;

const median = (values) => quantile(values, 0.5);
const ms = (value) => value.toFixed(2).padStart(8);

/**
 * Page time (ms) at which audio time `time` leaves the output, from an output timestamp.
 * WebKitGTK 2.50 reports performanceTime as the call's own time plus contextTime × 1000
 * (measured: it runs at twice the page's pace); such a stamp is put back first.
 */
function heardAt(sound) {
  let performanceTime = sound.performanceTime;
  const skewed = performanceTime > sound.now + 1;
  if (skewed) performanceTime -= sound.contextTime * 1000;
  return { at: performanceTime + (sound.time - sound.contextTime) * 1000, skewed };
}

/**
 * Pairs each play key with the first sound that started, in the context's own time, after
 * the key's event and before the next play key's: a report read late (the page thread
 * busy) still belongs to its play, and a late sound counts in the figures instead of
 * passing for a silent play. Returns the pairs and the plays left without a sound.
 */
function pairPlays(keys, sounds) {
  const heard = sounds.map((sound) => ({ sound, ...heardAt(sound) }));
  const pairs = [];
  let silent = 0;
  keys.forEach((key, i) => {
    if (i % 2 !== 0) return;
    const until = keys[i + 2]?.audio ?? Infinity;
    const match = heard.find((h) => h.sound.time >= key.audio && h.sound.time < until);
    if (match) pairs.push({ key, ...match });
    else silent += 1;
  });
  return { pairs, silent };
}

const home = tempFolder('key-to-sound');
addToneTrack(home, CRATE, TRACK, { seconds: 120 });
addToneTrack(home, CRATE, OTHER, { seconds: 120, frequency: 220 });
const run = await startConsole({ home });
let failed = false;
try {
  for (const [deck, track, bpm] of [
    ['A', TRACK, 124],
    ['B', OTHER, 128],
  ]) {
    const loaded = await inPage(run.driver, loadOnDeck(deck, CRATE, track));
    if (loaded.error) throw new Error(loaded.error);
    await inPage(run.driver, withGrid(deck, bpm, 0.3));
  }
  const audio = (await inPage(run.driver, RECORDER)).value;
  focusMainWindow();
  xdotool('key', 'l'); // deck B plays throughout, its scope drawing
  await sleep(500);

  const sent = [];
  for (let i = 0; i < PLAYS; i++) {
    sent.push(Date.now());
    xdotool('key', 's'); // play
    await sleep(250);
    xdotool('key', 's'); // pause
    await sleep(150);
  }
  await sleep(300);
  const { keys, sounds } = (await inPage(run.driver, 'return window.__bench;')).value;
  const bPlaying = (await inPage(run.driver, 'return window.__corvalaneDecks.B.published()?.playing ?? false;')).value;
  const { pairs, silent } = pairPlays(keys, sounds);

  const keyToSound = [];
  const sendToSound = [];
  const reportLag = [];
  const audioClock = [];
  let skewed = false;
  for (const { key, sound, at, skewed: corrected } of pairs) {
    skewed ||= corrected;
    keyToSound.push(at - key.at);
    audioClock.push((sound.time - key.audio) * 1000);
    // The press sent last before the key event reached the page.
    const pageAt = audio.timeOrigin + key.at;
    const send = sent.filter((time) => time <= pageAt + 1).at(-1);
    if (send !== undefined) sendToSound.push(audio.timeOrigin + at - send);
    reportLag.push((sound.currentTime - sound.time) * 1000);
  }

  const quantum = (128 / audio.sampleRate) * 1000;
  const goal = GOAL_MS + quantum;
  console.log(
    `Deck A, ${PLAYS} plays from S while deck B plays (${bPlaying ? 'playing' : 'NOT playing'} at the end) and both scopes draw, ` +
      `${audio.sampleRate} Hz, key events from the ${keys[0]?.kind ?? 'no'} path; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`,
  );
  console.log(
    `Seen: ${keys.length} key events (${PLAYS * 2} sent), ${sounds.length} sounds, ${pairs.length} plays heard, ${silent} plays without a sound`,
  );
  console.log(
    `Context reports: output latency ${audio.outputLatency === null ? 'n/a' : (audio.outputLatency * 1000).toFixed(2) + ' ms'}, ` +
      `base latency ${audio.baseLatency === null ? 'n/a' : (audio.baseLatency * 1000).toFixed(2) + ' ms'}` +
      (skewed
        ? '; output timestamps corrected (WebKitGTK adds contextTime to performanceTime)'
        : ''),
  );
  console.log('');
  const row = (name, values) =>
    values.length
      ? console.log(`| ${name.padEnd(44)} |${ms(median(values))} |${ms(quantile(values, 0.95))} |`)
      : console.log(`| ${name.padEnd(44)} |       — |       — |`);
  console.log(`| ${'ms'.padEnd(44)} |  median |     p95 |`);
  console.log(`|${'-'.repeat(46)}|---------|---------|`);
  row('key event → first sounding block', keyToSound);
  row('xdotool sent → first sounding block', sendToSound);
  row('key (its audio time) → first sounding block', audioClock);
  row('first sounding block → its report read', reportLag);
  console.log('');
  const middle = median(keyToSound);
  const p95 = quantile(keyToSound, 0.95);
  const met = reportGoals([
    ['key-to-sound: key event → sound median', `${middle.toFixed(1)} ms`, `<= ${goal.toFixed(1)} ms (10 ms + one render quantum)`, middle <= goal],
    ['key-to-sound: key event → sound p95', `${p95.toFixed(1)} ms`, `<= ${P95_GOAL_MS} ms`, p95 <= P95_GOAL_MS],
    ['key-to-sound: plays heard', `${pairs.length} of ${PLAYS}`, 'all', pairs.length === PLAYS],
  ]);
  console.log('(times before the output latency)');
  failed = !met;
} finally {
  await run.stop();
}
process.exit(failed ? 1 : 0);
