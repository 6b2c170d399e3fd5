// Save states in a real browser: kept in IndexedDB across reloads, loaded back to the identical
// picture and machine, refused (with the machine unchanged) when of another cartridge.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import * as h from './harness.js';

const limit = { timeout: 120000 };
const { withPage } = h.useBrowser();
const demoLabels = path.join(h.buildDir, 'roms', 'CART.lbl');
const shipx = h.label(demoLabels, 'shipx');
const roms = path.join(h.buildDir, 'tests', 'roms');
const lbl = path.join(roms, 'web_fullsize.lbl');

const peek = (page, a) => page.evaluate((x) => window.kestrixPage.peek(x), a);
const message = (page) => page.$eval('#message', (m) => (m.hidden ? '' : m.textContent));

async function chooseSlot(page, n) {
  await page.select('#slot', String(n));
}

// The machine state a slot of the page holds, as its bytes; and a state put in a slot as the
// page itself keeps one (the demo's, with its cartridge's CRC-32).
async function slotState(page, slot) {
  const b64 = await page.evaluate(
    (n) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('kestrix', 1);
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction('states').objectStore('states').get(n);
          get.onsuccess = () => {
            let text = '';
            for (const c of get.result.state) text += String.fromCharCode(c);
            resolve(btoa(text));
          };
          get.onerror = () => reject(get.error);
        };
      }),
    slot,
  );
  return Buffer.from(b64, 'base64');
}

async function putSlotState(page, slot, bytes, frame) {
  await page.evaluate(
    (n, b64, f) =>
      new Promise((resolve, reject) => {
        const state = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const open = indexedDB.open('kestrix', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('states');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const t = open.result.transaction('states', 'readwrite');
          t.objectStore('states').put({ state, cartridge: 'the demo', crc: 0, saved: Date.now(), frame: f }, n);
          t.oncomplete = resolve;
          t.onerror = () => reject(t.error);
        };
      }),
    slot,
    bytes.toString('base64'),
    frame,
  );
}

test('a state saved, the page reloaded, the state loaded: the identical picture and machine', limit, async () => {
  await withPage('?test', async (page) => {
    await h.waitFrames(page, 30);
    await page.keyboard.press('6');
    await h.more(page, 20);
    await page.keyboard.down('ArrowRight');
    await h.more(page, 10);
    await page.keyboard.up('ArrowRight');
    await h.more(page, 5);
    await page.click('#pause');
    const saved = { picture: await h.canvasPixels(page), x: await peek(page, shipx), frames: (await h.state(page)).frames };
    await chooseSlot(page, 2);
    await (await h.control(page, 'Save state')).click();
    await page.waitForFunction(() => /Saved in slot 2/.test(document.getElementById('note').textContent), { timeout: 10000 });
    assert.match(await page.$eval('#slot option[value="2"]', (o) => o.textContent), /^Slot 2: the demo, /);

    await page.reload();
    await page.waitForFunction(() => window.kestrixPage?.ready, { timeout: 30000 });
    await h.waitFrames(page, 150); // the demo from power-on: its title
    assert.ok(h.differences(await h.canvasPixels(page), saved.picture).count > 0, 'the title, not the saved picture');
    await page.click('#pause');
    await chooseSlot(page, 2);
    await (await h.control(page, 'Load state')).click();
    await page.waitForFunction(() => /Loaded slot 2/.test(document.getElementById('note').textContent), { timeout: 10000 });
    const diff = h.differences(await h.canvasPixels(page), saved.picture);
    assert.equal(diff.count, 0, `${diff.count} pixels differ from the saved picture in ${diff.box}`);
    assert.equal(await peek(page, shipx), saved.x, 'the ship where it was');
    assert.equal((await h.state(page)).frames, saved.frames);
    assert.equal(await message(page), '');
    // It runs on from there: the ship moves again.
    await page.click('#pause');
    await page.click('#screen');
    await page.keyboard.down('ArrowRight');
    await h.more(page, 10);
    await page.keyboard.up('ArrowRight');
    assert.ok((await peek(page, shipx)) > saved.x, 'the loaded machine runs');
  });
});

test('a state of another cartridge is refused, saying so, and the machine goes on as it was', limit, async () => {
  await withPage('?test', async (page) => {
    await h.waitFrames(page, 30);
    await chooseSlot(page, 3);
    await (await h.control(page, 'Save state')).click();
    await page.waitForFunction(() => /Saved in slot 3/.test(document.getElementById('note').textContent), { timeout: 10000 });
  });
  await withPage('?cart=test-roms/web_fullsize.bin', async (page) => {
    const done = h.label(lbl, 'done');
    await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, done);
    const before = await h.canvasPixels(page);
    await chooseSlot(page, 3);
    await (await h.control(page, 'Load state')).click();
    await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
    const text = await message(page);
    assert.match(text, /^Slot 3 holds a state of the demo, not of “web_fullsize\.bin”: made with other ROMs/);
    assert.match(text, /Nothing changed\.$/);
    await h.more(page, 5);
    assert.equal(await page.evaluate(() => window.kestrixPage.pc()), done, 'the cartridge runs on at its end');
    assert.equal(await peek(page, h.label(lbl, 'result')), 0);
    assert.equal(h.differences(await h.canvasPixels(page), before).count, 0, 'its picture unchanged');
    // An empty slot says so too.
    await chooseSlot(page, 5);
    await (await h.control(page, 'Load state')).click();
    await page.waitForFunction(() => /Slot 5 is empty/.test(document.getElementById('message').textContent), { timeout: 10000 });
  });
});

// Rewind held: the machine runs back a frame for each frame of time, and each picture it shows
// on the way is the one shown at that frame going forwards.
test('Rewind held runs back through the same pictures, in reverse order, and play goes on after', limit, async () => {
  await withPage('?test', async (page) => {
    await h.waitFrames(page, 30);
    await page.keyboard.press('6');
    await h.more(page, 20);
    const x0 = await peek(page, shipx);
    await page.keyboard.down('ArrowRight');
    await h.more(page, 40);
    await page.keyboard.up('ArrowRight');
    await h.more(page, 10);
    const x1 = await peek(page, shipx);
    assert.ok(x1 > x0 + 16, `the ship moved right, from x ${x0} to ${x1}`);
    const forward = new Map((await page.evaluate(() => window.kestrixPage.pictureLog)).map(([f, hash]) => [f, hash]));
    const start = (await h.state(page)).frames;
    const logged = (await page.evaluate(() => window.kestrixPage.pictureLog.length));

    const b = await h.control(page, 'Rewind');
    const box = await b.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.waitForFunction((f) => window.kestrixPage.frames <= f - 45, { timeout: 20000, polling: 20 }, start);
    assert.equal(await b.evaluate((e) => e.getAttribute('aria-pressed')), 'true');
    await page.mouse.up();
    const back = (await page.evaluate((n) => window.kestrixPage.pictureLog.slice(n), logged)).filter(([f]) => f < start);
    const x2 = await peek(page, shipx);

    let matched = 0;
    for (let i = 0; i < back.length; i++) {
      const [f, hash] = back[i];
      if (i > 0 && f >= back[i - 1][0]) break; // play went on after the release
      if (forward.has(f)) {
        assert.equal(hash, forward.get(f), `the picture at frame ${f} going back is the one shown going forwards`);
        matched++;
      }
    }
    assert.ok(matched >= 20, `${matched} pictures compared on the way back`);
    assert.ok(x2 < x1, `the ship went back left, to x ${x2} from ${x1}`);
    // Play goes on forwards from there, under the player's keys.
    const after = (await h.state(page)).frames;
    await h.more(page, 10);
    assert.ok((await h.state(page)).frames >= after + 10);
    await page.click('#screen');
    await page.keyboard.down('ArrowRight');
    await h.more(page, 10);
    await page.keyboard.up('ArrowRight');
    assert.ok((await peek(page, shipx)) > x2, 'the ship moves again');
  });
});

// Rewind held while paused steps back through the history, each picture the one shown going
// forwards at that frame, and the machine stays paused where it is let go; Resume plays on from
// there.
test('Rewind held while paused steps back through the pictures and stays paused', limit, async () => {
  await withPage('?test', async (page) => {
    await h.waitFrames(page, 30);
    await page.click('#screen');
    await page.keyboard.press('6');
    await h.more(page, 20);
    await page.keyboard.down('ArrowRight');
    await h.more(page, 40);
    await page.keyboard.up('ArrowRight');
    await page.click('#pause');
    await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 10000 });
    const start = (await h.state(page)).frames;
    const x1 = await peek(page, shipx);
    const forward = new Map((await page.evaluate(() => window.kestrixPage.pictureLog)).map(([f, hash]) => [f, hash]));
    const logged = await page.evaluate(() => window.kestrixPage.pictureLog.length);

    await page.keyboard.down('BracketLeft');
    await page.waitForFunction((f) => window.kestrixPage.frames <= f - 30, { timeout: 20000, polling: 20 }, start);
    assert.equal(await page.$eval('#overlay', (o) => o.hidden), true, 'the pictures, not "Paused", while going back');
    await page.keyboard.up('BracketLeft');
    const stoppedAt = (await h.state(page)).frames;
    const back = await page.evaluate((n) => window.kestrixPage.pictureLog.slice(n), logged);
    let matched = 0;
    for (let i = 0; i < back.length; i++) {
      const [f, hash] = back[i];
      if (i > 0) assert.ok(f < back[i - 1][0], `frame ${f} after ${back[i - 1][0]}: backwards only`);
      if (forward.has(f)) {
        assert.equal(hash, forward.get(f), `the picture at frame ${f} going back is the one shown going forwards`);
        matched++;
      }
    }
    assert.ok(matched >= 20, `${matched} pictures compared on the way back`);
    assert.ok((await peek(page, shipx)) < x1, 'the ship went back left');

    await new Promise((r) => setTimeout(r, 300));
    const still = await h.state(page);
    assert.equal(still.frames, stoppedAt, 'still paused where it was let go');
    assert.ok(still.paused);
    assert.equal(await page.$eval('#overlay', (o) => o.hidden), false, '"Paused" again');
    await page.click('#pause');
    await h.waitFrames(page, stoppedAt + 10);
  });
});

// One machine state for every host: a state the page saved loads in kestrix-headless and one
// kestrix-headless saved loads in the page, though the page's sound runs at its browser's rate
// and kestrix-headless's at 22,050 Hz; either way the frames after it draw the same pictures.
test('a state saved in the page loads in kestrix-headless, and one saved there loads in the page', limit, async () => {
  const dir = path.join(h.outDir, 'states');
  fs.mkdirSync(dir, { recursive: true });
  const pageState = path.join(dir, 'page-150.kxs');
  await withPage('?frames=150&test', async (page) => {
    await page.click('#screen');
    await page.keyboard.press('6');
    await page.keyboard.down('ArrowRight');
    await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
    await page.keyboard.up('ArrowRight');
    assert.notEqual(await page.evaluate(() => window.kestrixPage.audio.rate), 22050, 'the page at a rate of its own');
    await (await h.control(page, 'Save state')).click();
    await page.waitForFunction(() => /Saved in slot/.test(document.getElementById('note').textContent), { timeout: 10000 });
    fs.writeFileSync(pageState, await slotState(page, 1));
    await page.evaluate(() => window.kestrixPage.race(30));
    const png = path.join(dir, 'page-150-then-180.png');
    h.headless(['--load-state', pageState, '--frames', '180', '--screenshot', `180:${png}`, 'CART.ROM']);
    const diff = h.differences(await h.canvasPixels(page), h.readPng(png).data);
    assert.equal(diff.count, 0, `frame 180 after the page's state: ${diff.count} pixels differ in ${diff.box}`);
  });

  const headlessState = path.join(dir, 'headless-120.kxs');
  const keys = ['--press', '30:6', '--release', '34:6', '--press', '60:right', '--release', '100:right'];
  const shot = (n) => path.join(dir, `headless-${n}.png`);
  h.headless(['--frames', '120', ...keys, '--save-state', `120:${headlessState}`, '--screenshot', `120:${shot(120)}`, 'CART.ROM']);
  h.headless(['--frames', '150', ...keys, '--screenshot', `150:${shot(150)}`, 'CART.ROM']);
  await withPage('?frames=1&test', async (page) => {
    await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
    await putSlotState(page, 4, fs.readFileSync(headlessState), 120);
    await chooseSlot(page, 4);
    await (await h.control(page, 'Load state')).click();
    await page.waitForFunction(() => /Loaded slot 4/.test(document.getElementById('note').textContent), { timeout: 10000 });
    for (const [frame, made] of [
      [120, 0],
      [150, 30],
    ]) {
      await page.evaluate((n) => window.kestrixPage.race(n), made);
      const diff = h.differences(await h.canvasPixels(page), h.readPng(shot(frame)).data);
      assert.equal(diff.count, 0, `frame ${frame} after kestrix-headless's state: ${diff.count} pixels differ in ${diff.box}`);
    }
    assert.equal(await message(page), '');
  });
});
