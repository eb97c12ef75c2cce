// The set-up of the checks that play a deck in a real browser: Vite's dev server serves the
// page's own modules, the built keylock worklet is served at the web root as in the
// application, and headless Chromium opens the page.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { launchChromium } from './chromium.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

/** Starts the server and the browser before the file's tests; `open()` gives a fresh page. */
export function workletPages() {
  let server;
  let browser;
  before(async () => {
    const worklet = readFileSync(path.join(web, 'dist/keylock-processor.js'));
    server = await createServer({
      root: web,
      logLevel: 'silent',
      server: { host: '127.0.0.1', port: 0, strictPort: false },
      plugins: [
        {
          name: 'built-worklet',
          configureServer(dev) {
            dev.middlewares.use('/keylock-processor.js', (_request, response) => {
              response.setHeader('Content-Type', 'text/javascript');
              response.end(worklet);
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
  });
  return {
    async open() {
      const page = await browser.newPage();
      await page.goto(server.resolvedUrls.local[0]);
      return page;
    },
  };
}
