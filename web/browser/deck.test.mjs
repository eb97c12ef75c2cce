/* global window, OfflineAudioContext -- used inside page.evaluate, which runs in the browser */
// A deck in a real browser, rendered offline: its keylock keeps a pure tone's pitch at
// rate 1.1 while the track passes 10 % faster. Vite's dev server serves the deck's own
// modules; the built worklet is served at the web root as in the application.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { workletPages } from './workletPage.mjs';

const pages = workletPages();

/** Frequency from the rising zero crossings of `samples`, between the first and the last. */
function zeroCrossingHz(samples, rate) {
  const crossings = [];
  for (let i = 1; i < samples.length; i++) {
    if (samples[i - 1] < 0 && samples[i] >= 0)
      crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  return ((crossings.length - 1) * rate) / (crossings.at(-1) - crossings[0]);
}

test('at tempo factor 1.1 a 440 Hz tone keeps its pitch and ends 10 % sooner', async () => {
  const page = await pages.open();
  const result = await page.evaluate(async () => {
    const { DeckEngine } = await import('/decks/DeckEngine.ts');
    const rate = 48000;
    const toneSeconds = 2.2; // then silence
    const context = new OfflineAudioContext(2, rate * 2.5, rate);
    const track = context.createBuffer(2, rate * 3, rate);
    for (let c = 0; c < 2; c++) {
      const data = track.getChannelData(c);
      for (let i = 0; i < toneSeconds * rate; i++)
        data[i] = 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate);
    }
    const deck = new DeckEngine();
    deck.attach(context, context.destination);
    for (let i = 0; i < 200 && !deck.player; i++)
      await new Promise((resolve) => window.setTimeout(resolve, 10));
    const loaded = new Promise((resolve) =>
      deck.player.node.port.addEventListener('message', (event) => {
        if (event.data?.type === 'loaded') resolve();
      }),
    );
    const load = deck.beginLoad('Pure Tone.wav', 1);
    deck.setBuffer(load, track, 'Pure Tone.wav');
    deck.applyTempoFactor(1.1);
    deck.togglePlay();
    await loaded;
    // Hold the render at frame 0 so the worklet takes its messages first.
    void context.suspend(0).then(() => context.resume());
    const out = await context.startRendering();
    const left = out.getChannelData(0);
    let lastSound = 0;
    for (let i = 0; i < left.length; i++) if (Math.abs(left[i]) > 0.01) lastSound = i;
    return {
      keylock: deck.keylock,
      rate: deck.rate,
      middle: Array.from(left.subarray(rate * 0.25, rate * 1.75)),
      toneEnds: lastSound / rate,
      sampleRate: rate,
    };
  });
  assert.equal(result.keylock, true);
  assert.ok(Math.abs(result.rate - 1.1) < 1e-9);
  const hz = zeroCrossingHz(result.middle, result.sampleRate);
  assert.ok(Math.abs(hz - 440) < 1, `the tone reads ${hz} Hz`);
  // 2.2 s of tone pass in 2.0 s, give or take a grain.
  assert.ok(Math.abs(result.toneEnds - 2.0) < 0.05, `the tone ends at ${result.toneEnds} s`);
  await page.close();
});
