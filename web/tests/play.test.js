// Playing in a real browser with other inputs than the keyboard: a gamepad through the Gamepad
// API, the touch controls of a phone-sized window, and the held controls, sound and picture of
// the toolbar: fast forward, mute and volume, the screenshot.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';

import * as h from './harness.js';

const limit = { timeout: 120000 };
const { withPage } = h.useBrowser();
const demoLabels = path.join(h.buildDir, 'roms', 'CART.lbl');
const shipx = h.label(demoLabels, 'shipx');
const shipy = h.label(demoLabels, 'shipy');

const peek = (page, a) => page.evaluate((x) => window.kestrixPage.peek(x), a);
const row = (page, r) => page.evaluate((x) => window.kestrixPage.keyRow(x), r);
// Row 14 is the left controller (0x04 right, 0x08 up, 0x80 right fire), row 13 bit 7 left
// Shift (its left fire), row 7 bits 0 and 3 Return.

// A stand-in for navigator.getGamepads: two pads of the standard mapping whose buttons and axes
// the test sets through window.testPad (the first) and window.testPad2 (the second, connected
// by its connect()).
function fakePad(page) {
  return page.evaluateOnNewDocument(() => {
    const pads = [null, null, null, null];
    const make = (index, name) => {
      const pad = {
        id: name,
        index,
        connected: true,
        mapping: 'standard',
        timestamp: 0,
        axes: [0, 0, 0, 0],
        buttons: Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 })),
      };
      return {
        set(b, down) {
          pad.buttons[b] = { pressed: down, touched: down, value: down ? 1 : 0 };
        },
        axes(x, y) {
          pad.axes = [x, y, 0, 0];
        },
        connect() {
          pads[index] = pad;
          const e = new Event('gamepadconnected');
          e.gamepad = pad;
          window.dispatchEvent(e);
        },
      };
    };
    window.testPad = make(0, 'Test pad (standard mapping)');
    window.testPad2 = make(1, 'Second pad');
    Object.defineProperty(navigator, 'getGamepads', { configurable: true, value: () => pads.slice() });
  });
}

describe('a gamepad', () => {
  test('the first pad is the left controller: d-pad and stick move the ship, A fires, Start is Return', limit, async () => {
    await withPage(
      '?test',
      async (page) => {
        await page.evaluate(() => window.testPad.connect());
        assert.equal(await page.$eval('#pads', (p) => p.hidden), false);
        assert.match(await page.$eval('#pads', (p) => !p.hidden && p.textContent), /Gamepad “Test pad \(standard mapping\)” is the left controller\./);
        await h.waitFrames(page, 20);
        await page.keyboard.press('6'); // the sprite page
        await h.more(page, 25);
        const x0 = await peek(page, shipx);
        const y0 = await peek(page, shipy);
        // The d-pad's right (button 15) held for 12 frames.
        await page.evaluate(() => window.testPad.set(15, true));
        await h.more(page, 12);
        assert.equal(await row(page, 14), 0xff & ~0x04, 'the console holds right');
        await page.evaluate(() => window.testPad.set(15, false));
        await h.more(page, 6);
        const x1 = await peek(page, shipx);
        assert.ok(x1 >= x0 + 8, `the d-pad moved the ship from x ${x0} to ${x1}`);
        assert.equal(await row(page, 14), 0xff, 'released');
        // The left stick up.
        await page.evaluate(() => window.testPad.axes(0, -0.9));
        await h.more(page, 12);
        await page.evaluate(() => window.testPad.axes(0, 0));
        await h.more(page, 6);
        const y1 = await peek(page, shipy);
        assert.ok(y1 < y0, `the stick moved the ship from y ${y0} to ${y1}`);
        // A is the fire button: left Shift's bit, with the shot's sound.
        await page.evaluate(() => window.kestrixPage.takeSamples());
        await page.evaluate(() => window.testPad.set(0, true));
        await h.more(page, 4);
        assert.equal(await row(page, 13), 0x7f, 'A holds the left controller fire');
        await page.evaluate(() => window.testPad.set(0, false));
        await h.more(page, 10);
        assert.ok((await page.evaluate(() => window.kestrixPage.takeSamples())).some((v) => v !== 0), 'the shot sounds');
        // Start is Return: the next page of the demo.
        await page.evaluate(() => window.testPad.set(9, true));
        await h.more(page, 4);
        assert.equal(await row(page, 7), 0xff & ~0x09, 'Start holds Return');
        await page.evaluate(() => window.testPad.set(9, false));
        await h.more(page, 4);
        assert.equal(await row(page, 7), 0xff);

        // A second pad is the right controller: its d-pad on row 11 (0x08 up), A its fire
        // button (row 11 bit 7, Tab's), B its second (row 7 bit 7, the left Ctrl's).
        await page.evaluate(() => window.testPad2.connect());
        assert.match(await page.$eval('#pads', (p) => p.textContent), /Gamepad “Second pad” is the right controller\./);
        for (const [button, r, held] of [
          [12, 11, 0xff & ~0x08],
          [0, 11, 0x7f],
          [1, 7, 0x7f],
        ]) {
          await page.evaluate((b) => window.testPad2.set(b, true), button);
          await h.more(page, 3);
          assert.equal(await row(page, r), held, `the second pad's button ${button}`);
          await page.evaluate((b) => window.testPad2.set(b, false), button);
          await h.more(page, 3);
          assert.equal(await row(page, r), 0xff, `the second pad's button ${button} let go`);
        }
      },
      { beforeLoad: fakePad },
    );
  });
});

// A phone: 390 x 844 CSS pixels at 3 device pixels each, touch and no mouse.
const phone = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };

describe('touch', () => {
  test('on a phone the picture fills the width and two fingers hold a direction and fire together', limit, async () => {
    await withPage(
      '?test',
      async (page) => {
        assert.equal(await page.$eval('#touch', (t) => t.hidden), false, 'touch controls shown');
        const r = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
        const k = Math.round((r.width * 3) / 256);
        assert.equal(k, Math.floor((390 * 3) / 256), `the widest whole number of device pixels per console pixel (${k})`);
        assert.ok(Math.abs(r.width * 3 - 256 * k) < 0.05 && Math.abs(r.height * 3 - 210 * k) < 0.05, `${r.width} x ${r.height}`);
        const names = ['Up', 'Down', 'Left', 'Right', 'Fire', 'Fire 2', 'Return', 'Backspace'];
        const centre = {};
        for (const name of names) {
          const b = await h.control(page, name);
          const box = await b.boundingBox();
          assert.ok(box.y + box.height <= 844 + 400, `${name} is near the picture`);
          centre[name] = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        }
        await h.waitFrames(page, 20);
        await page.keyboard.press('6');
        await h.more(page, 25);
        const x0 = await peek(page, shipx);
        const client = await page.createCDPSession();
        const touch = (type, points) =>
          client.send('Input.dispatchTouchEvent', {
            type,
            touchPoints: points.map(([name, id]) => ({ x: centre[name].x, y: centre[name].y, id })),
          });
        // Right with one finger, then Fire with a second while the first stays.
        await touch('touchStart', [['Right', 1]]);
        await h.more(page, 4);
        await touch('touchStart', [
          ['Right', 1],
          ['Fire', 2],
        ]);
        await h.more(page, 8);
        assert.equal(await row(page, 14), 0xff & ~0x04, 'right held');
        assert.equal(await row(page, 13), 0x7f, 'fire held at the same time');
        await touch('touchEnd', []);
        await h.more(page, 6);
        assert.equal(await row(page, 14), 0xff, 'both let go');
        assert.equal(await row(page, 13), 0xff);
        const x1 = await peek(page, shipx);
        assert.ok(x1 >= x0 + 8, `the ship went from x ${x0} to ${x1}`);
        // A single tap on Return changes the demo's page.
        await touch('touchStart', [['Return', 3]]);
        await h.more(page, 3);
        assert.equal(await row(page, 7), 0xff & ~0x09, 'Return held');
        await touch('touchEnd', []);
        await h.more(page, 3);
        assert.equal(await row(page, 7), 0xff);
      },
      { viewport: phone },
    );
  });

  // Full screen on a phone keeps the touch controls under the picture: the picture as large as
  // fits above them, in whole device pixels, and a finger on them still plays.
  test('in full screen on a phone the touch controls stay under the picture and play', limit, async () => {
    await withPage(
      '?test',
      async (page) => {
        await h.waitFrames(page, 20);
        await page.tap('#fullscreen');
        await page.waitForFunction(() => document.fullscreenElement?.id === 'stage', { timeout: 10000 });
        await h.more(page, 5); // the layout for full screen
        const view = await page.evaluate(() => ({ w: innerWidth, h: innerHeight }));
        const r = await page.$eval('#screen', (c) => c.getBoundingClientRect().toJSON());
        const k = Math.round((r.width * 3) / 256);
        assert.ok(k >= 1 && Math.abs(r.width * 3 - 256 * k) < 0.05 && Math.abs(r.height * 3 - 210 * k) < 0.05, `whole device pixels: ${r.width} x ${r.height}`);
        assert.ok(r.left >= 0 && r.right <= view.w + 0.5 && r.top >= 0, `the picture on the screen: ${JSON.stringify(r)}`);
        const centre = {};
        for (const name of ['Right', 'Fire']) {
          const box = await (await h.control(page, name)).boundingBox();
          assert.ok(box.y >= r.bottom - 0.5 && box.y + box.height <= view.h + 0.5, `${name} under the picture, on the screen: ${JSON.stringify(box)}`);
          centre[name] = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
          // What a finger there touches is the button itself, in the full-screen layer.
          const hit = await page.evaluate((p) => document.elementFromPoint(p.x, p.y)?.getAttribute('aria-label'), centre[name]);
          assert.equal(hit, name);
        }
        await page.keyboard.press('6');
        await h.more(page, 25);
        const x0 = await peek(page, shipx);
        const client = await page.createCDPSession();
        await client.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...centre.Right, id: 1 }] });
        await h.more(page, 10);
        assert.equal(await row(page, 14), 0xff & ~0x04, 'right held');
        await client.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        await h.more(page, 3);
        assert.ok((await peek(page, shipx)) >= x0 + 8, 'the ship moved right');
        await page.evaluate(() => document.exitFullscreen());
      },
      { viewport: phone },
    );
  });

  test('a laptop window wider than 600 px with a mouse shows no touch controls', limit, async () => {
    await withPage('', async (page) => {
      assert.equal(await page.$eval('#touch', (t) => t.hidden), true);
    });
  });
});

describe('the toolbar', () => {
  // Fast forward runs five frames for each one due while held; a loaded machine may lose some
  // to stalls (the pacer's drops), which is measured again.
  test('Fast forward held runs at least four times as fast, and not once let go', limit, async () => {
    await withPage('', async (page) => {
      await h.waitFrames(page, 10);
      const b = await h.control(page, 'Fast forward');
      const box = await b.boundingBox();
      let ratio = 0;
      for (let attempt = 0; attempt < 3 && ratio < 4; attempt++) {
        const a = await page.evaluate(() => ({ t: performance.now(), f: window.kestrixPage.frames, d: window.kestrixPage.dropped }));
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        await new Promise((r) => setTimeout(r, 1000));
        await page.mouse.up();
        const z = await page.evaluate(() => ({ t: performance.now(), f: window.kestrixPage.frames, d: window.kestrixPage.dropped }));
        ratio = (z.f - a.f) / ((z.t - a.t) / 20 - (z.d - a.d));
      }
      assert.ok(ratio >= 4, `fast forward made ${ratio.toFixed(2)} frames per frame of time`);
      assert.equal(await b.evaluate((e) => e.getAttribute('aria-pressed')), 'false');
      // Let go, the pace is 50 frames a second again.
      const a = await h.state(page);
      await new Promise((r) => setTimeout(r, 1000));
      const z = await h.state(page);
      assert.ok(z.frames - a.frames <= 60, `${z.frames - a.frames} frames in the second after`);
      // The key ] holds it too.
      const k0 = await h.state(page);
      await page.keyboard.down('BracketRight');
      await new Promise((r) => setTimeout(r, 600));
      await page.keyboard.up('BracketRight');
      const k1 = await h.state(page);
      assert.ok(k1.frames - k0.frames > 60, `] held made ${k1.frames - k0.frames} frames in 0.6 s`);
    });
  });

  // A cartridge that plays one steady tone: what reaches the speakers is as loud in any stretch
  // of time it plays in, so the levels compare however a loaded machine schedules the browser.
  // Each level is read over the audio clock, after the analyser's window has passed since the
  // change, so that no sample from before it counts.
  test('Mute silences what reaches the speakers and the volume sets how loud', limit, async () => {
    await withPage('?test&cart=test-roms/tone.bin', async (page) => {
      await page.click('#screen'); // lets the sound start
      await page.waitForFunction(() => document.getElementById('sound').classList.contains('on'), { timeout: 10000 });
      await page.waitForFunction(() => window.kestrixPage.cartridge === 'tone.bin', { timeout: 10000 });
      // The loudest sample reaching the speakers over the given seconds of sound.
      const level = (seconds) =>
        page.evaluate(async (s) => {
          const a = window.kestrixPage.analyser();
          const clock = a.context;
          const from = clock.currentTime + a.fftSize / clock.sampleRate;
          const buf = new Float32Array(a.fftSize);
          const giveUp = performance.now() + 5000 + 2000 * s;
          let max = 0;
          while (clock.currentTime < from + s && performance.now() < giveUp) {
            if (clock.currentTime >= from) {
              a.getFloatTimeDomainData(buf);
              for (const v of buf) max = Math.max(max, Math.abs(v));
            }
            await new Promise((r) => setTimeout(r, 20));
          }
          return max;
        }, seconds);
      // A level heard: read again while a loaded machine left the output without sound.
      const heard = async () => {
        for (let i = 0; i < 5; i++) {
          const l = await level(0.5);
          if (l > 0) return l;
        }
        return 0;
      };
      const setVolume = (v) =>
        page.$eval(
          '#volume',
          (e, value) => {
            e.value = value;
            e.dispatchEvent(new Event('input'));
          },
          String(v),
        );
      assert.equal(await page.$eval('#mute', (b) => b.getAttribute('aria-pressed')), 'false');
      await setVolume(80);
      const full = await heard();
      assert.ok(full > 0, 'the tone reaches the speakers');
      await (await h.control(page, 'Mute')).click();
      assert.equal(await page.$eval('#mute', (b) => b.getAttribute('aria-pressed')), 'true');
      assert.equal(await level(1), 0, 'nothing reaches the speakers while muted');
      await setVolume(40);
      await (await h.control(page, 'Mute')).click();
      const lower = await heard();
      // The slider goes by loudness heard: at 40 the level is (40 / 80)^2 of that at 80.
      assert.ok(Math.abs(lower / full - 0.25) < 0.01, `at volume 40 the level is ${lower} against ${full}`);
    });
  });

  test('Screenshot downloads a 512 x 420 PNG identical to the picture', limit, async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrix-shot-'));
    try {
      await withPage('?frames=101', async (page) => {
        await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
        const client = await page.createCDPSession();
        await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
        await (await h.control(page, 'Screenshot')).click();
        const deadline = Date.now() + 10000;
        let files = [];
        while (Date.now() < deadline) {
          files = fs.readdirSync(folder).filter((f) => f.endsWith('.png'));
          if (files.length) break;
          await new Promise((r) => setTimeout(r, 100));
        }
        assert.deepEqual(files, ['demo-frame101.png']);
        const png = h.readPng(path.join(folder, files[0]));
        assert.equal(png.width, 512);
        assert.equal(png.height, 420);
        const expected = h.headlessPicture(101);
        const diff = h.differences(png.data, expected);
        assert.equal(diff.count, 0, `${diff.count} pixels differ from kestrix-headless's frame 101`);
      });
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
