/* global window, OfflineAudioContext -- used inside page.evaluate, which runs in the browser */
// Sync in a real browser: two decks with their keylock players, rendered offline for a
// minute. Deck A plays a 126 BPM kick track, deck B a 128 BPM one; B is synced to A while
// both play. Each deck is rendered to its own channel and the kicks are found in the audio.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { workletPages } from './workletPage.mjs';

const pages = workletPages();

/** Kicks of the two decks further apart than this fail the check (ms). */
const TOLERANCE_MS = 5;
/** Audio time (s) at which deck B is synced, and the length of the render. */
const SYNC_AT = 2;
const SECONDS = SYNC_AT + 60;

test('deck B synced to a playing deck A keeps its kicks within 5 ms of A for a minute', async (t) => {
  const page = await pages.open();
  const result = await page.evaluate(
    async ([syncAt, seconds]) => {
      const { DeckEngine } = await import('/decks/DeckEngine.ts');
      const rate = 44100;
      const context = new OfflineAudioContext(2, Math.round(rate * seconds), rate);
      const merger = context.createChannelMerger(2);
      merger.connect(context.destination);

      /** A kick track: a falling sine kick on every beat from `first`, louder on bar one. */
      const kickTrack = (bpm, first, length) => {
        const buffer = context.createBuffer(2, rate * length, rate);
        const data = buffer.getChannelData(0);
        const beats = [];
        for (let k = 0; first + (k * 60) / bpm < length - 1; k++)
          beats.push(first + (k * 60) / bpm);
        beats.forEach((time, k) => {
          const level = k % 4 === 0 ? 0.9 : 0.45;
          const start = Math.ceil(time * rate);
          for (let i = 0; i < 0.35 * rate; i++) {
            const s = (start + i) / rate - time;
            const phase = 2 * Math.PI * (50 * s + 100 * 0.015 * (1 - Math.exp(-s / 0.015)));
            data[start + i] = level * Math.sin(phase) * Math.exp(-s / 0.06);
          }
        });
        buffer.getChannelData(1).set(data);
        const analysis = {
          bpm,
          downbeat: first,
          duration: buffer.duration,
          beats,
          downbeats: beats.filter((_, k) => k % 4 === 0),
          engine: 'METER LINE',
        };
        return { buffer, analysis };
      };

      /** A deck playing into channel `channel` of the render. */
      const deckOn = async (channel, track, name) => {
        const mono = context.createGain();
        mono.channelCount = 1;
        mono.channelCountMode = 'explicit';
        mono.connect(merger, 0, channel);
        const deck = new DeckEngine();
        deck.attach(context, mono);
        for (let i = 0; i < 200 && !deck.player; i++)
          await new Promise((resolve) => window.setTimeout(resolve, 10));
        const loaded = new Promise((resolve) =>
          deck.player.node.port.addEventListener('message', (event) => {
            if (event.data?.type === 'loaded') resolve();
          }),
        );
        deck.setBuffer(deck.beginLoad(name, 1), track.buffer, name);
        deck.setAnalysis(track.analysis, 'READY');
        await loaded;
        return deck;
      };

      const a = await deckOn(0, kickTrack(126, 0.1, 70), 'Kicks 126.wav');
      const b = await deckOn(1, kickTrack(128, 0.3, 70), 'Kicks 128.wav');
      a.onScope = (snapshot) => (b.syncTarget = snapshot);
      a.togglePlay();
      b.basePosition = 5.37; // out of phase, and at its own tempo
      b.togglePlay();
      let synced = null;
      const settle = () => new Promise((resolve) => window.setTimeout(resolve, 100));
      // Hold the render at frame 0 and at the sync, so the worklets take the messages first.
      void context.suspend(0).then(() => settle().then(() => context.resume()));
      void context.suspend(syncAt).then(async () => {
        b.moves.sync();
        synced = { at: b.startClock, rate: b.rate, keylock: [a.keylock, b.keylock] };
        await settle();
        await context.resume();
      });
      const out = await context.startRendering();

      /** Kick onsets: the first sample over 0.01 after 100 ms under it, with its peak. */
      const onsets = (channel) => {
        const data = out.getChannelData(channel);
        const found = [];
        let quiet = rate;
        for (let i = 0; i < data.length; i++) {
          const loud = Math.abs(data[i]) > 0.01;
          if (loud && quiet >= 0.1 * rate) {
            let peak = 0;
            for (let j = i; j < Math.min(data.length, i + 0.03 * rate); j++)
              peak = Math.max(peak, Math.abs(data[j]));
            found.push({ time: i / rate, peak });
          }
          quiet = loud ? 0 : quiet + 1;
        }
        return found;
      };
      return { synced, a: onsets(0), b: onsets(1) };
    },
    [SYNC_AT, SECONDS],
  );
  await page.close();

  assert.deepEqual(result.synced.keylock, [true, true]);
  assert.ok(Math.abs(result.synced.rate - 126 / 128) < 1e-12, `rate ${result.synced.rate}`);
  const start = result.synced.at + 0.05;
  const kicksA = result.a.filter((kick) => kick.time > start && kick.time < SECONDS - 0.2);
  const kicksB = result.b.filter((kick) => kick.time > start - 0.02);
  // A minute at 126 BPM: every kick of A found, first bar to last.
  assert.ok(kicksA.length >= 125, `${kicksA.length} kicks on deck A`);
  const gaps = kicksA.map((kick) => {
    const nearest = kicksB.reduce((best, other) =>
      Math.abs(other.time - kick.time) < Math.abs(best.time - kick.time) ? other : best,
    );
    // Bar one of B lands on bar one of A: the loud kicks pair up.
    assert.equal(nearest.peak > 0.6, kick.peak > 0.6, `bar phase at ${kick.time.toFixed(3)} s`);
    return (nearest.time - kick.time) * 1000;
  });
  const worst = Math.max(...gaps.map(Math.abs));
  assert.ok(
    worst < TOLERANCE_MS,
    `kicks up to ${worst.toFixed(2)} ms apart: ${gaps.map((gap) => gap.toFixed(2)).join(' ')}`,
  );
  t.diagnostic(
    `${kicksA.length} kicks over ${(SECONDS - start).toFixed(1)} s, at most ${worst.toFixed(2)} ms apart`,
  );
});
