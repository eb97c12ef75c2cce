/* global window, document, HTMLCanvasElement -- used inside page.evaluate, which runs in the browser */
// Liquid Vinyl in a real browser: its program compiles, links and draws; a broken program
// or a missing WebGL2 context draws nothing, logs once, and the next scene still draws.
// Vite's dev server serves the page's own modules.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launchChromium } from './chromium.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
let server;
let browser;

before(async () => {
  server = await createServer({
    root: web,
    logLevel: 'silent',
    server: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  await server.listen();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** A fresh page with the harness loaded and every console error collected. */
async function harnessPage(setup = () => undefined) {
  const page = await browser.newPage();
  const errors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  await page.goto(`${server.resolvedUrls.local[0]}browser/blank.html`);
  await page.evaluate(setup);
  await page.evaluate(async () => {
    window.harness = await import('/browser/visualsHarness.tsx');
    // Reads a canvas's middle pixel right after each animation frame, before the
    // browser presents (and clears) a WebGL drawing buffer.
    window.middle = new Map();
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) =>
      request((time) => {
        callback(time);
        for (const canvas of document.querySelectorAll('canvas.active')) {
          const x = Math.floor(canvas.width / 2);
          const y = Math.floor(canvas.height / 2);
          const gl = canvas.classList.contains('liquid-vinyl') ? canvas.getContext('webgl2') : null;
          let pixel;
          if (gl) {
            pixel = new Uint8Array(4);
            gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
          } else if (!canvas.classList.contains('liquid-vinyl')) {
            pixel = canvas.getContext('2d').getImageData(x, y, 1, 1).data;
          }
          // A frame the scene skipped (it draws 30 a second) reads as cleared: keep drawn ones.
          if (pixel && pixel[3] > 0) window.middle.set(canvas.className.split(' ')[0], [...pixel]);
        }
      });
  });
  return { page, errors };
}

const frames = (page, count) =>
  page.evaluate(
    (n) =>
      new Promise((done) => {
        let left = n;
        const tick = () => (--left > 0 ? window.requestAnimationFrame(tick) : done());
        window.requestAnimationFrame(tick);
      }),
    count,
  );
const middle = (page, scene) => page.evaluate((name) => window.middle.get(name) ?? null, scene);
/** Not the stage's background (#050506) nor blank. */
const drawn = (pixel) =>
  pixel !== null && Math.abs(pixel[0] - 5) + Math.abs(pixel[1] - 5) + Math.abs(pixel[2] - 6) > 30;

test('Liquid Vinyl compiles, links and draws', async () => {
  const { page, errors } = await harnessPage();
  await page.evaluate(() => window.harness.mountStage('liquid'));
  await frames(page, 20);
  const pixel = await middle(page, 'liquid-vinyl');
  assert.ok(drawn(pixel), `middle pixel ${pixel}`);
  const backing = await page.evaluate(() => {
    const canvas = document.querySelector('canvas.liquid-vinyl');
    return [canvas.width, canvas.height];
  });
  assert.deepEqual(backing, [Math.round(480 * 0.58), Math.round(270 * 0.58)]);
  assert.deepEqual(errors, []);
  await page.close();
});

for (const [what, setup, log] of [
  ['a broken fragment program', () => undefined, /ERROR|error/],
  [
    'no WebGL2 context',
    () => {
      const original = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
        return kind === 'webgl2' ? null : original.call(this, kind, ...rest);
      };
    },
    /^Liquid Vinyl needs WebGL2/,
  ],
]) {
  test(`with ${what} Liquid Vinyl draws nothing, logs once, and the next scene draws`, async () => {
    const { page, errors } = await harnessPage(setup);
    await page.evaluate((broken) => {
      window.show = broken
        ? window.harness.mountPair('#version 300 es\nvoid main() { this is not glsl }')
        : window.harness.mountStage('liquid');
    }, what.startsWith('a broken'));
    await frames(page, 20);
    assert.equal(await middle(page, 'liquid-vinyl'), null, 'no frame of Liquid Vinyl was drawn');
    assert.equal(errors.length, 1, errors.join('\n'));
    assert.match(errors[0], log);
    await page.evaluate(() => window.show('memory'));
    await frames(page, 30);
    assert.ok(drawn(await middle(page, 'memory-tunnel')), 'Memory Tunnel draws');
    assert.equal(errors.length, 1, errors.join('\n'));
    await page.close();
  });
}
