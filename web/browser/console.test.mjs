/* global window, document, localStorage, getComputedStyle -- used inside page.evaluate, which runs in the browser */
// The page in a real browser (Debian's Chromium, headless): layout checks and screenshots
// of the console. The page runs without its native half: every command is refused.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { preview } from 'vite';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const shots = path.resolve(web, '../build/page-shots');

let server;
let browser;
let base;

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await preview({
    root: web,
    logLevel: 'silent',
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  base = server.resolvedUrls.local[0];
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.httpServer.close(resolve));
});

/**
 * A fresh page at the given size, with a stored theme when one is given, and marked as
 * drawn without compositing when `software` (as the shell marks it on a machine without GPU).
 */
async function openConsole({ width = 1440, height = 960, theme, software = false } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  if (theme) {
    await context.addInitScript((id) => localStorage.setItem('corvalane-theme', id), theme);
  }
  const page = await context.newPage();
  await page.goto(base);
  await page.waitForSelector('main .performance-view.active');
  if (software) {
    await page.evaluate(() =>
      document.documentElement.setAttribute('data-compositing', 'software'),
    );
  }
  return page;
}

const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`) });

/** How far the page itself can scroll, after trying. */
const pageScroll = (page) =>
  page.evaluate(() => {
    window.scrollTo(0, 10000);
    const scrolled = window.scrollY;
    window.scrollTo(0, 0);
    return {
      scrolled,
      overflow: document.documentElement.scrollHeight - window.innerHeight,
    };
  });

describe('the console in a browser', () => {
  test('the performance view shows header, both decks, the mixer strip and the footer', async () => {
    const page = await openConsole();
    for (const selector of [
      'header .brand',
      'header .view-switch',
      '.performance-view .deck.deck-a',
      '.performance-view .deck.deck-b',
      '.performance-view .mixer-strip',
      'main > footer',
    ]) {
      assert.ok(await page.locator(selector).isVisible(), `${selector} is visible`);
    }
    assert.equal(await page.locator('.workspace-view').isVisible(), false);
    assert.deepEqual(await pageScroll(page), { scrolled: 0, overflow: 0 });
    await shot(page, 'performance-view');
    await page.context().close();
  });

  test('the library view replaces the performance view', async () => {
    const page = await openConsole();
    await page.getByRole('button', { name: 'LIBRARY' }).click();
    assert.ok(await page.locator('.workspace-view.active .crate-browser').isVisible());
    assert.equal(await page.locator('.performance-view').isVisible(), false);
    assert.ok(await page.evaluate(() => document.body.classList.contains('library-mode')));
    await shot(page, 'library-view');
    await page.context().close();
  });

  test('"?" opens the keyboard guide over the console', async () => {
    const page = await openConsole();
    await page.keyboard.press('Shift+Slash');
    const guide = page.getByRole('dialog', { name: 'Keyboard guide' });
    assert.ok(await guide.isVisible());
    assert.equal(await page.locator('.guide-key').count(), 54);
    await page.keyboard.down('KeyJ');
    assert.equal(await page.locator('.guide-row.match').count(), 3);
    await shot(page, 'keyboard-guide');
    await page.keyboard.up('KeyJ');
    await page.keyboard.press('Escape');
    assert.equal(await guide.count(), 0);
    await page.context().close();
  });

  for (const [software, filter] of [
    [false, 'blur(4px)'],
    [true, 'none'],
  ]) {
    test(`the guide's shade ${software ? 'is a plain dim without' : 'blurs with'} compositing`, async () => {
      const page = await openConsole({ software });
      await page.keyboard.press('Shift+Slash');
      const shade = await page
        .locator('.help-shade')
        .evaluate((element) => getComputedStyle(element).backdropFilter);
      assert.equal(shade, filter);
      await page.context().close();
    });
  }

  test('at 1440×700 the quick-load drawer is 448 px tall and the body never scrolls', async () => {
    const page = await openConsole({ width: 1440, height: 700 });
    await page.keyboard.press('Space');
    const drawer = page.locator('.workspace-view.quick-load');
    await drawer.waitFor();
    const box = await drawer.boundingBox();
    assert.equal(box.height, 448);
    assert.equal(Math.round(700 - (box.y + box.height)), 12);
    assert.deepEqual(await pageScroll(page), { scrolled: 0, overflow: 0 });
    await page.mouse.wheel(0, 2000);
    assert.equal(await page.evaluate(() => window.scrollY), 0);
    await shot(page, 'quick-load-700');
    await page.context().close();
  });

  for (const theme of ['volt', 'daylight']) {
    test(`the ${theme} theme recolours the console`, async () => {
      const page = await openConsole({ theme });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      const deckA = await page
        .locator('.deck-a .deck-head > span')
        .evaluate((el) => getComputedStyle(el).color);
      // Volt's deck A is #68e3cc; daylight's #45b2b0 (shown light through the page filter).
      assert.equal(deckA, theme === 'volt' ? 'rgb(104, 227, 204)' : 'rgb(69, 178, 176)');
      await shot(page, `theme-${theme}`);
      await page.context().close();
    });
  }
});

const THEME_IDS = ['original', 'volt', 'club', 'booth', 'sunset', 'clear', 'mono', 'daylight'];

/** The computed colour of a token, as a colour property reads it. */
const tokenColour = (page, token) =>
  page.evaluate((name) => {
    const probe = document.createElement('i');
    probe.style.color = `var(${name})`;
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, token);

describe('the keyboard guide in every theme', () => {
  for (const theme of THEME_IDS) {
    test(`${theme}: deck A and B key caps keep their deck colours`, async () => {
      const page = await openConsole({ theme });
      await page.keyboard.press('Shift+Slash');
      for (const [deck, token] of [
        ['a', '--deck-a'],
        ['b', '--deck-b'],
      ]) {
        const caps = page.locator(`.guide-deck-keys .guide-${deck} kbd`);
        assert.ok((await caps.count()) > 0);
        const borders = await caps.evaluateAll((elements) =>
          elements.flatMap((element) => {
            const style = getComputedStyle(element);
            return [style.borderTopColor, style.borderBottomColor];
          }),
        );
        const expected = await tokenColour(page, token);
        assert.deepEqual(new Set(borders), new Set([expected]), `${theme} deck ${deck}`);
      }
      await page.context().close();
    });
  }
});
