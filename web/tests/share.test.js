// Sharing and offline in a real browser: "Copy link" makes a link that carries the cartridge in
// its fragment, which a fresh browser opens straight into the cartridge with no file; links
// that cannot be made or opened say why; after one visit the page plays with no network.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import zlib from 'node:zlib';

import * as h from './harness.js';

const limit = { timeout: 120000 };
const session = h.useBrowser();
const { withPage } = session;
const roms = path.join(h.buildDir, 'tests', 'roms');
const lbl = path.join(roms, 'web_fullsize.lbl');

const base64url = (b) => Buffer.from(b).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');

async function copyLink(page) {
  await (await h.control(page, 'Copy link')).click();
  await page.waitForFunction(() => !document.getElementById('link-box').hidden || !document.getElementById('message').hidden, {
    timeout: 10000,
  });
}

describe('links', () => {
  test('Copy link carries the cartridge itself; a fresh browser opens the link straight into it', limit, async () => {
    const rom = fs.readFileSync(path.join(roms, 'web_fullsize.bin'));
    let url;
    await withPage('?cart=test-roms/web_fullsize.bin', async (page) => {
      await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, h.label(lbl, 'done'));
      await copyLink(page);
      url = await page.$eval('#link', (f) => f.value);
    });
    const [address, fragment] = url.split('#');
    assert.equal(address, session.server.url, 'the page without its query');
    assert.match(fragment, /^cart=[A-Za-z0-9_-]+$/, 'base64url without padding');
    const carried = zlib.inflateRawSync(Buffer.from(fragment.slice(5).replace(/-/g, '+').replace(/_/g, '/'), 'base64'));
    assert.ok(carried.equals(rom), 'the fragment is the raw-deflated image');

    const context = await session.browser.createBrowserContext(); // nothing kept from before
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(url);
      await page.waitForFunction(() => window.kestrixPage?.ready, { timeout: 30000 });
      await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, h.label(lbl, 'done'));
      assert.equal(await page.evaluate((a) => window.kestrixPage.peek(a), h.label(lbl, 'result')), 0, 'the verdict');
      assert.equal(await page.evaluate(() => window.kestrixPage.cartridge), 'linked cartridge');
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });

  test('the demo\'s link is the page itself', limit, async () => {
    await withPage('?test', async (page) => {
      await h.waitFrames(page, 5);
      await copyLink(page);
      assert.equal(await page.$eval('#link', (f) => f.value), session.server.url);
    });
  });

  test('a cartridge whose link would be too long says why and makes none', limit, async () => {
    fs.mkdirSync(h.outDir, { recursive: true });
    const file = path.join(h.outDir, 'noise.rom');
    fs.writeFileSync(file, crypto.randomBytes(32768)); // packs to no less than it is
    await withPage('', async (page) => {
      await h.waitFrames(page, 5);
      await (await page.$('#cartridge')).uploadFile(file);
      await page.waitForFunction(() => window.kestrixPage.cartridge === 'noise.rom', { timeout: 10000 });
      await copyLink(page);
      const text = await page.$eval('#message', (m) => !m.hidden && m.textContent);
      assert.match(text, /^No link for “noise\.rom”: it would be [\d,]+ characters, more than the 32,768 that browsers/);
      assert.match(text, /Share the file itself instead\.$/);
      assert.equal(await page.$eval('#link-box', (b) => b.hidden), true);
    });
  });

  // Fragments that cannot be a cartridge: each is said, and the demo plays on.
  const bad = [
    { what: 'not base64url', fragment: '#cart=not*base64', says: /it is not written in base64url/ },
    { what: 'not deflate', fragment: `#cart=${base64url(Buffer.from([0xff, 0xff, 0xff, 0xff, 0x00, 0x12]))}`, says: /its data is damaged/ },
    { what: 'too big unpacked', fragment: `#cart=${base64url(zlib.deflateRawSync(Buffer.alloc(40000, 0xea)))}`, says: /it unpacks to more than the 32,768 bytes a cartridge holds/ },
    { what: 'empty', fragment: '#cart=', says: /it holds no cartridge/ },
  ];
  for (const b of bad) {
    test(`a link whose cartridge is ${b.what} says so and the demo plays on`, limit, async () => {
      await withPage(b.fragment, async (page) => {
        await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
        const text = await page.$eval('#message', (m) => m.textContent);
        assert.match(text, /^Cannot open the cartridge in this link: /);
        assert.match(text, b.says);
        assert.match(text, /The demo keeps running\.$/);
        await h.more(page, 5);
        assert.equal((await h.state(page)).cartridge, 'the demo');
      });
    });
  }
});

describe('offline', () => {
  // Its own server and browser: the server is stopped for the second visit.
  test('after one visit the page and the demo load and play with no network', limit, async () => {
    const server = await h.serve();
    const browser = await h.launch();
    try {
      const page = await h.openPage(browser, server.url, '');
      await page.waitForFunction(
        async () => {
          const reg = await navigator.serviceWorker.getRegistration();
          if (!reg || !reg.active) return false;
          const keys = await (await caches.open('kestrix-site')).keys();
          return keys.length >= 13;
        },
        { timeout: 30000, polling: 200 },
      );
      await server.close();
      await page.setOfflineMode(true);
      await page.reload();
      await page.waitForFunction(() => window.kestrixPage && (window.kestrixPage.ready || window.kestrixPage.error), { timeout: 30000 });
      assert.equal(await page.evaluate(() => window.kestrixPage.error), null);
      await h.waitFrames(page, 120);
      const expected = h.headlessPicture(101);
      assert.equal(h.differences(await h.canvasPixels(page), expected).count, 0, 'the demo\'s title, offline');
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
      await server.close().catch(() => {});
    }
  });
});
