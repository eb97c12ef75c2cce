/* global document, window -- used inside page.evaluate, which runs in the browser */
// The projector outside the application shell: the console's toggle opens a popup on
// "?projector", the console's frames reach it over the broadcast channel, and closing the
// popup turns the toggle off. The page runs without its native half.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { URL } from 'node:url';
import { preview } from 'vite';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
let server;
let browser;

before(async () => {
  server = await preview({
    root: web,
    logLevel: 'silent',
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.httpServer.close(resolve));
});

const toggleText = (page) => page.locator('.projector-toggle').textContent();

test('the toggle opens a popup that the console feeds, and its closing turns the toggle off', async () => {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  await page.goto(server.resolvedUrls.local[0]);
  await page.waitForSelector('.projector-toggle');

  const opened = page.waitForEvent('popup');
  await page.locator('.projector-toggle').click();
  const popup = await opened;
  assert.equal(new URL(popup.url()).search, '?projector');
  await popup.waitForSelector('main.projector-view');
  assert.equal(await popup.title(), 'Corvalane Projector');
  assert.equal((await toggleText(page)).trim(), 'PROJECTOR ON');

  // Past the window's first second the hint stays away only while frames arrive.
  await popup.waitForTimeout(1600);
  assert.equal(await popup.locator('.projector-hint').count(), 0);
  await popup.keyboard.press('Backquote');
  await popup.waitForFunction(
    () => document.querySelector('.projector-stats')?.textContent.startsWith('frame age'),
    null,
    { timeout: 3000 },
  );
  const received = await popup.evaluate(
    () => /received (\d+)\/s/.exec(document.querySelector('.projector-stats').textContent)[1],
  );
  assert.ok(Number(received) > 0, `frames received: ${received}`);

  await popup.close();
  const started = Date.now();
  await page.waitForFunction(
    () => document.querySelector('.projector-toggle').textContent.trim() === 'PROJECTOR',
    null,
    { timeout: 1000 },
  );
  assert.ok(Date.now() - started <= 1000);
  assert.equal(await page.evaluate(() => window.closed), false);
  await context.close();
});
