/* global window, OfflineAudioContext -- used inside page.evaluate, which runs in the browser */
// The mixer graph and the effect rack rendered offline in a real browser: crossfader
// levels, the echo's timing at several tempos, roll playing alone and the parking of
// effect branches. Vite's dev server serves the page's own modules.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launchChromium } from './chromium.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
let server;
let browser;
let page;

before(async () => {
  server = await createServer({
    root: web,
    logLevel: 'silent',
    server: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  await server.listen();
  browser = await launchChromium();
  page = await browser.newPage();
  await page.goto(server.resolvedUrls.local[0]);
  // Page-side helpers shared by the checks below.
  await page.evaluate(async () => {
    const graph = await import('/decks/mixer/mixerGraph.ts');
    const fx = await import('/decks/fx/applyFx.ts');
    const latency = await import('/decks/fx/loopLatency.ts');
    const RATE = 48000;
    window.mix = {
      RATE,
      ...graph,
      ...fx,
      measureLoopLatency: latency.measureLoopLatency,
      /** A context of `seconds` with the mixer graph, its racks knowing the loop latency. */
      async mixer(seconds) {
        const context = new OfflineAudioContext(2, Math.round(seconds * RATE), RATE);
        const built = graph.buildMixerGraph(context);
        const loop = await latency.measureLoopLatency(RATE);
        built.rackA.loopLatency = loop;
        built.rackB.loopLatency = loop;
        return { context, built, loop };
      },
      /** A looping sine of `frequency` Hz at `level`, started at 0, into `node`. */
      tone(context, node, frequency, level) {
        const buffer = context.createBuffer(1, RATE, RATE);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < RATE; i++)
          data[i] = level * Math.sin((2 * Math.PI * frequency * i) / RATE);
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.loop = true;
        source.connect(node);
        source.start(0);
      },
      /** White noise from 0 for the whole render, into `node`. */
      noise(context, node, level) {
        const buffer = context.createBuffer(1, context.length, RATE);
        const data = buffer.getChannelData(0);
        for (let i = 0; i < data.length; i++) data[i] = level * (Math.random() * 2 - 1);
        const source = context.createBufferSource();
        source.buffer = buffer;
        source.connect(node);
        source.start(0);
      },
      /** RMS of channel 0 between two times (s). */
      rms(out, from, to) {
        const data = out.getChannelData(0).subarray(Math.round(from * RATE), Math.round(to * RATE));
        let sum = 0;
        for (const value of data) sum += value * value;
        return Math.sqrt(sum / data.length);
      },
      /** Frame of the largest magnitude between two times (s). */
      peakFrame(out, from, to) {
        const data = out.getChannelData(0);
        let best = Math.round(from * RATE);
        for (let i = best; i < Math.round(to * RATE); i++) {
          if (Math.abs(data[i]) > Math.abs(data[best])) best = i;
        }
        return best;
      },
    };
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test('the crossfader: 0 silences deck B, 50 puts each deck at 0.707 of its own end, off leaves both whole', async () => {
  const levels = await page.evaluate(async () => {
    const { mix } = window;
    // One deck's tone at a time, well below the limiter's threshold, so the ratios
    // show the crossfader alone (the limiter adds its own makeup gain).
    const level = async (deck, position, on = true) => {
      const { context, built } = await mix.mixer(0.5);
      mix.tone(context, (deck === 'A' ? built.rackA : built.rackB).input, 440, 0.1);
      const gains = mix.crossfaderGains(position, on);
      built.a.gain.value = gains.a;
      built.b.gain.value = gains.b;
      return mix.rms(await context.startRendering(), 0.1, 0.5);
    };
    return {
      aEnd: await level('A', 0),
      aMiddle: await level('A', 50),
      aFar: await level('A', 100),
      bEnd: await level('B', 100),
      bMiddle: await level('B', 50),
      bFar: await level('B', 0),
      bOff: await level('B', 0, false),
    };
  });
  assert.ok(levels.aEnd > 0.01, `deck A at its end: ${levels.aEnd}`);
  assert.ok(levels.bEnd > 0.01, `deck B at its end: ${levels.bEnd}`);
  assert.ok(levels.bFar < levels.bEnd * 1e-5, `deck B at 0: ${levels.bFar}`);
  assert.ok(levels.aFar < levels.aEnd * 1e-5, `deck A at 100: ${levels.aFar}`);
  assert.ok(Math.abs(levels.aMiddle / levels.aEnd - Math.SQRT1_2) < 0.002, JSON.stringify(levels));
  assert.ok(Math.abs(levels.bMiddle / levels.bEnd - Math.SQRT1_2) < 0.002, JSON.stringify(levels));
  assert.ok(Math.abs(levels.bOff / levels.bEnd - 1) < 0.002, JSON.stringify(levels));
});

test('the echo of a click peaks half a beat later and repeats on the beat; tempo clamps to 60–220', async () => {
  for (const [bpm, half] of [
    [120, 0.25],
    [300, 60 / 220 / 2],
    [40, 0.5],
  ]) {
    const found = await page.evaluate(
      async ([tempo, seconds]) => {
        const { mix } = window;
        const { context, built, loop } = await mix.mixer(1.5);
        mix.applyFx(context, built.rackA, ['echo'], tempo);
        const click = context.createBuffer(1, 1, mix.RATE);
        click.getChannelData(0)[0] = 0.5;
        const source = context.createBufferSource();
        source.buffer = click;
        source.connect(built.rackA.input);
        source.start(0.1);
        const out = await context.startRendering();
        const dry = mix.peakFrame(out, 0.05, 0.15);
        const around = (time) => mix.peakFrame(out, time - seconds / 2, time + seconds / 2);
        const first = around(0.1 + seconds);
        const second = around(0.1 + 2 * seconds);
        return { first: (first - dry) / mix.RATE, second: (second - dry) / mix.RATE, loop };
      },
      [bpm, half],
    );
    const where = `${bpm} BPM: ${JSON.stringify(found)}`;
    assert.ok(Math.abs(found.first - half) <= 1 / 48000, where);
    // The second pass goes through the feedback filters, which smear the click a little.
    assert.ok(Math.abs(found.second - 2 * half) < 0.0005, where);
  }
});

test('roll plays alone: with echo also wanted, only the captured quarter-beat repeats', async () => {
  const result = await page.evaluate(async () => {
    const { mix } = window;
    const { context, built } = await mix.mixer(1.2);
    const rack = built.rackA;
    mix.noise(context, rack.input, 0.2);
    mix.applyFx(context, rack, [], 120);
    context.suspend(0.5).then(() => {
      mix.applyFx(context, rack, ['echo', 'roll'], 120);
      return context.resume();
    });
    const out = await context.startRendering();
    // After the roll takes over, the output repeats with the roll's period.
    const period = Math.round(0.125 * mix.RATE);
    const data = out.getChannelData(0);
    let difference = 0;
    let energy = 0;
    for (let i = Math.round(0.6 * mix.RATE); i < Math.round(1.0 * mix.RATE); i++) {
      difference += (data[i + Math.round(period)] - data[i]) ** 2;
      energy += data[i] ** 2;
    }
    return {
      active: [...rack.active],
      repeatError: difference / energy,
      rms: mix.rms(out, 0.6, 1.0),
    };
  });
  assert.deepEqual(result.active, ['roll']);
  assert.ok(result.rms > 0.01, `roll is heard: ${result.rms}`);
  assert.ok(result.repeatError < 0.01, `the roll repeats itself: ${result.repeatError}`);
});

test('a filter branch parks after its release tail and a re-press connects it again', async () => {
  const result = await page.evaluate(async () => {
    const { mix } = window;
    const { context, built } = await mix.mixer(1.6);
    const rack = built.rackA;
    // A 4 kHz tone passes the filter's whole sweep, so the filter on means tone heard.
    mix.tone(context, rack.input, 4000, 0.1);
    const at = (time, act) =>
      context.suspend(time).then(async () => {
        await act();
        await context.resume();
      });
    const wall = (ms) => new Promise((resolve) => window.setTimeout(resolve, ms));
    const seen = {};
    mix.applyFx(context, rack, ['filter'], 120);
    seen.startParked = rack.parked.has('filter');
    at(0.2, () => mix.applyFx(context, rack, [], 120));
    // Pressed again inside the 0.5 s tail: the pending parking is cancelled.
    at(0.4, async () => {
      mix.applyFx(context, rack, ['filter'], 120);
      await wall(700);
      seen.tailParked = rack.parked.has('filter');
    });
    at(0.6, () => mix.applyFx(context, rack, [], 120));
    at(1.2, async () => {
      await wall(900);
      seen.idleParked = rack.parked.has('filter');
      mix.applyFx(context, rack, ['filter'], 120);
      seen.repressParked = rack.parked.has('filter');
    });
    const out = await context.startRendering();
    return { ...seen, filtered: mix.rms(out, 1.3, 1.6) };
  });
  assert.equal(result.startParked, false);
  assert.equal(result.tailParked, false);
  assert.equal(result.idleParked, true);
  assert.equal(result.repressParked, false);
  assert.ok(result.filtered > 0.02, JSON.stringify(result));
});
