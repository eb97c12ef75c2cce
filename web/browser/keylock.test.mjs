/* global window, OfflineAudioContext -- used inside page.evaluate, which runs in the browser */
// The keylock player in a real browser: Vite's dev server serves the player's own
// modules, and the built worklet is served at the web root as in the application.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { workletPages } from './workletPage.mjs';

const pages = workletPages();

test('a buffer played through the keylock player at rate 1 equals the source', async () => {
  const page = await pages.open();
  for (const [rate, channels] of [
    [48000, 2],
    [44100, 1],
  ]) {
    const result = await page.evaluate(
      async ([sampleRate, channelCount]) => {
        const { playFromStart } = await import('/decks/keylock/playFromStart.ts');
        const frames = Math.round(sampleRate * 0.75);
        const context = new OfflineAudioContext(2, frames + 1024, sampleRate);
        const source = context.createBuffer(channelCount, frames, sampleRate);
        for (let c = 0; c < channelCount; c++) {
          const data = source.getChannelData(c);
          for (let i = 0; i < frames; i++)
            data[i] = Math.sin((2 * Math.PI * (330 + 55 * c) * i) / sampleRate) * 0.6;
        }
        let ended = false;
        const { voice } = await playFromStart(context, source);
        voice.onended = () => (ended = true);
        const out = await context.startRendering();
        let mismatches = 0;
        let tail = 0;
        for (let c = 0; c < 2; c++) {
          const got = out.getChannelData(c);
          const want = source.getChannelData(Math.min(c, channelCount - 1));
          for (let i = 0; i < frames; i++) if (got[i] !== want[i]) mismatches++;
          for (let i = frames; i < got.length; i++) tail = Math.max(tail, Math.abs(got[i]));
        }
        await new Promise((resolve) => window.setTimeout(resolve, 50));
        return { mismatches, tail, ended };
      },
      [rate, channels],
    );
    assert.deepEqual(
      result,
      { mismatches: 0, tail: 0, ended: true },
      `${rate} Hz, ${channels} channels`,
    );
  }
});
