import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launchChromium } from './chromium.mjs';
const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const server = await createServer({ root: web, logLevel: 'silent', server: { host: '127.0.0.1', port: 0 } });
await server.listen();
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
await page.goto(`${server.resolvedUrls.local[0]}browser/blank.html`);
const kinds = (process.argv[2] ?? 'ridgeline,dots,orbits,flow,type,halftone,liquid,memory,origami,creature,kaleidoscope,atlas,wavetable').split(',');
const result = await page.evaluate(async (kinds) => {
  const h = await import('/browser/visualsHarness.tsx');
  document.body.firstElementChild?.remove();
  const costs = [];
  window.__corvalaneSceneBench = { drawn(canvas, began) {
    const gl = canvas.classList.contains('liquid-vinyl') ? canvas.getContext('webgl2') : null;
    if (gl) gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4)); else canvas.getContext('2d').getImageData(0, 0, 1, 1);
    costs.push(performance.now() - began);
  } };
  const out = {};
  let show = null;
  for (const kind of kinds) {
    if (!show) { show = h.mountStage(kind); const host = document.body.lastElementChild; host.style.width = '1920px'; host.style.height = '1080px'; show(kind); }
    else show(kind);
    await new Promise((r) => setTimeout(r, 1000));
    costs.length = 0;
    await new Promise((r) => setTimeout(r, 3000));
    const sorted = [...costs].sort((a, b) => a - b);
    out[kind] = [sorted.length, sorted[Math.floor(sorted.length / 2)]?.toFixed(1), sorted[Math.floor(sorted.length * 0.95)]?.toFixed(1)];
  }
  return out;
}, kinds);
for (const [k, v] of Object.entries(result)) console.log(k.padEnd(14), v.join('  '));
await browser.close();
await server.close();
