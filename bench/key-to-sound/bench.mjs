// Starts the console under WebKitWebDriver with a temporary HOME holding one crate with a
// generated tone, loads it onto deck A as the library does, then presses S with xdotool
// (play, then pause) and measures each play from the key to the first block of sound the
// keylock worklet outputs. Run through bench/key-to-sound/run.
import {
  focusMainWindow,
  inPage,
  sleep,
  startConsole,
  tempFolder,
  xdotool,
} from '../../tests/e2e/harness.mjs';
import { addToneTrack, loadOnDeck } from '../../tests/e2e/tone.mjs';

const CRATE = 'Bench';
const TRACK = 'Key To Sound.wav';
const PLAYS = Number(process.env.BENCH_RUNS ?? 20);
/** Goal: the key event to sound within this, plus one render quantum. */
const GOAL_MS = 10;

// Page code: records S key events (native monitor or page) and the worklet's "sounding"
// reports, each mapped to the page's clock with the context's output timestamp.
const RECORDER = `
  const deck = window.__corvalaneDecks.A;
  const context = deck.context();
  window.__bench = { keys: [], sounds: [] };
  window.addEventListener("corvalane-native-control", (event) => {
    const d = event.detail;
    if (d?.code === "KeyS" && d.phase === "down") window.__bench.keys.push({ kind: "native", at: event.timeStamp });
  }, true);
  window.addEventListener("keydown", (event) => {
    if (event.code === "KeyS") window.__bench.keys.push({ kind: "page", at: event.timeStamp });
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
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (sorted.length - 1) * q;
  const low = Math.floor(at);
  return sorted[low] + (sorted[Math.ceil(at)] - sorted[low]) * (at - low);
}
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

const home = tempFolder('key-to-sound');
addToneTrack(home, CRATE, TRACK, { seconds: 120 });
const run = await startConsole({ home });
let failed = false;
try {
  const loaded = await inPage(run.driver, loadOnDeck('A', CRATE, TRACK));
  if (loaded.error) throw new Error(loaded.error);
  const audio = (await inPage(run.driver, RECORDER)).value;
  focusMainWindow();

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
  const plays = keys.filter((_, i) => i % 2 === 0);
  if (plays.length !== PLAYS || sounds.length !== PLAYS)
    throw new Error(`${keys.length} key events and ${sounds.length} sounds for ${PLAYS} plays`);

  const keyToSound = [];
  const sendToSound = [];
  const reportLag = [];
  let skewed = false;
  sounds.forEach((sound, i) => {
    const heard = heardAt(sound);
    skewed ||= heard.skewed;
    keyToSound.push(heard.at - plays[i].at);
    sendToSound.push(audio.timeOrigin + heard.at - sent[i]);
    reportLag.push((sound.currentTime - sound.time) * 1000);
  });

  const quantum = (128 / audio.sampleRate) * 1000;
  const goal = GOAL_MS + quantum;
  console.log(
    `Deck A, ${PLAYS} plays from S, ${audio.sampleRate} Hz, key events from the ${plays[0].kind} path`,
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
    console.log(`| ${name.padEnd(44)} |${ms(median(values))} |${ms(quantile(values, 0.95))} |`);
  console.log(`| ${'ms'.padEnd(44)} |  median |     p95 |`);
  console.log(`|${'-'.repeat(46)}|---------|---------|`);
  row('key event → first sounding block', keyToSound);
  row('xdotool sent → first sounding block', sendToSound);
  row('first sounding block → its report read', reportLag);
  console.log('');
  const verdict = median(keyToSound) < goal;
  console.log(
    `Goal: median under ${goal.toFixed(2)} ms (10 ms + one render quantum), before the output latency: ${verdict ? 'met' : 'MISSED'}`,
  );
  failed = !verdict;
} finally {
  await run.stop();
}
process.exit(failed ? 1 : 0);
