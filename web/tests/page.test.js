// The page in a real browser: the picture against the native headless runner, the keyboard and
// the sound, cartridges opened by the file input and by dropping, and real-time pacing.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import * as h from './harness.js';

// Every test has a time limit, so a page that never gets there fails instead of hanging.
const limit = { timeout: 120000 };

const { withPage } = h.useBrowser();
const { more } = h;
const demoLabels = path.join(h.buildDir, 'roms', 'CART.lbl');

describe('the picture', () => {
  test('the page is built from the same ROMs as the native build', limit, () => {
    for (const rom of ['ZENBOOT.ROM', 'CART.ROM']) {
      const web = fs.readFileSync(path.join(h.sourceDir, 'build-web', 'roms', rom));
      const native = fs.readFileSync(path.join(h.buildDir, 'roms', rom));
      assert.ok(web.equals(native), `${rom} differs between build-web and build`);
    }
  });

  // Frame 1 is black (the boot ROM at work), 9 catches the demo part way through drawing its
  // title page, so it shows where the machine is to the cycle, and 101 has the whole title.
  // Even counts show that every frame is drawn: drawing one frame in two would show frame N-1.
  for (const frames of [1, 2, 9, 10, 100, 101]) {
    test(`after ${frames} frames the canvas equals kestrix-headless --screenshot ${frames}`, limit, async () => {
      const expected = h.headlessPicture(frames);
      await withPage(`?frames=${frames}`, async (page) => {
        await page.waitForFunction(() => window.kestrixPage.paused, { timeout: 30000 });
        const s = await h.state(page);
        assert.equal(s.frames, frames, 'test mode stops at exactly N frames');
        const got = await h.canvasPixels(page);
        const diff = h.differences(got, expected);
        if (diff.count) h.writePng(path.join(h.outDir, `demo-${frames}-page.png`), got);
        assert.equal(diff.count, 0, `${diff.count} pixels differ in ${diff.box}; see ${h.outDir}`);
      });
    });
  }
});

describe('the keyboard and the sound', () => {
  test('the arrow keys move the ship, Space fires with sound, F1 and F12 do nothing', limit, async () => {
    const shipx = h.label(demoLabels, 'shipx');
    const shipy = h.label(demoLabels, 'shipy');
    await withPage('?test', async (page) => {
      const hint = () => page.$eval('#sound', (e) => (e.classList.contains('on') ? '' : e.textContent));
      assert.match(await hint(), /Sound starts after your first click or key/);
      await page.click('#screen'); // the first click lets the sound start
      await page.waitForFunction(() => document.getElementById('sound').classList.contains('on'), {
        timeout: 10000,
      });
      await h.waitFrames(page, 20);
      await page.keyboard.press('6'); // the sprite page
      await more(page, 25);

      // The ship moves right while the key is held: the picture changes where it was and is.
      const x0 = await peek(page, shipx);
      const y0 = await peek(page, shipy);
      const before = await h.canvasPixels(page);
      await hold(page, 'ArrowRight', 12);
      await more(page, 6);
      const x1 = await peek(page, shipx);
      assert.ok(x1 >= x0 + 16, `the ship went from x ${x0} to ${x1}`);
      assert.equal(await peek(page, shipy), y0);
      const moved = await h.canvasPixels(page);
      // The ship's 16 x 16 console pixels on the picture, with a margin for the shot and flame.
      const box = (x) => [2 * x - 4, 16 + 2 * y0 - 4, 2 * (x + 16) + 4, 16 + 2 * (y0 + 17) + 4];
      const where = changedIn(before, moved, [box(x0), box(x1)]);
      assert.ok(where.inside[0] > 0, 'pixels changed where the ship was');
      assert.ok(where.inside[1] > 0, 'pixels changed where the ship is');
      assert.equal(where.outside, 0, 'nothing else changed');

      // Silent until Space fires the shot, which makes a sound.
      await page.evaluate(() => window.kestrixPage.takeSamples());
      await more(page, 10);
      const quiet = await page.evaluate(() => window.kestrixPage.takeSamples());
      assert.ok(quiet.length > 0 && quiet.every((v) => v === 0), 'the sprite page is silent');
      await hold(page, 'Space', 4);
      await more(page, 10);
      const shot = await page.evaluate(() => window.kestrixPage.takeSamples());
      assert.ok(shot.some((v) => v !== 0), 'Space made non-silent samples');
      assert.equal((await h.state(page)).audio.state, 'running', 'the click started the sound');

      // F1 and F12 neither stop the machine nor enter a debugger.
      await page.keyboard.press('F1');
      await page.keyboard.press('F12');
      await more(page, 10);
      assert.equal((await h.state(page)).paused, false);
    });
  });

  test('Escape resets the CPU: the demo starts again at its title', limit, async () => {
    const page1 = h.headlessPicture(101);
    await withPage('', async (page) => {
      await h.waitFrames(page, 60);
      await page.keyboard.press('6');
      await more(page, 20);
      assert.ok(h.differences(await h.canvasPixels(page), page1).count > 0, 'on the sprite page');
      await page.keyboard.press('Escape');
      await more(page, 100);
      const diff = h.differences(await h.canvasPixels(page), page1);
      assert.equal(diff.count, 0, `back at the title page (${diff.count} pixels differ in ${diff.box})`);
    });
  });
});

// Holds a key down for the given number of frames.
async function hold(page, key, frames) {
  await page.keyboard.down(key);
  await more(page, frames);
  await page.keyboard.up(key);
}

function peek(page, addr) {
  return page.evaluate((a) => window.kestrixPage.peek(a), addr);
}

// Counts the pixels that differ inside each box and outside all of them.
function changedIn(a, b, boxes) {
  const inside = boxes.map(() => 0);
  let outside = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2]) continue;
    const x = (i / 4) % h.WIDTH;
    const y = Math.floor(i / 4 / h.WIDTH);
    let any = false;
    boxes.forEach(([x0, y0, x1, y1], k) => {
      if (x >= x0 && x <= x1 && y >= y0 && y <= y1) {
        inside[k]++;
        any = true;
      }
    });
    if (!any) outside++;
  }
  return { inside, outside };
}

describe('cartridges', () => {
  // headless_debugaddr jumps to $FFFF after its first frame interrupt, where the window would
  // enter its debugger.
  test('a run that reaches $FFFF stops, says so, writes nothing to the console, and Demo plays the demo', limit, async () => {
    await withPage('?cart=test-roms/headless_debugaddr.bin', async (page) => {
      await page.waitForFunction(() => window.kestrixPage.stopped, { timeout: 30000, polling: 20 });
      const box = await page.$eval('#stopped', (b) => !b.hidden && b.textContent);
      assert.match(box, /“headless_debugaddr\.bin” stopped: the console's CPU reached \$FFFF/);
      assert.match(box, /Play the demo/);
      assert.match(await page.$eval('#status', (s) => s.textContent), /^Stopped: “headless_debugaddr\.bin”\.$/);
      const at = (await h.state(page)).frames;
      await new Promise((r) => setTimeout(r, 300));
      assert.equal((await h.state(page)).frames, at, 'no frame after the stop');
      assert.equal(await page.$eval('#pause', (b) => b.disabled), true, 'nothing to pause');

      await page.click('#stopped-demo');
      await more(page, 101);
      const s = await h.state(page);
      assert.equal(s.cartridge, 'the demo');
      assert.equal(s.stopped, false);
      assert.equal(await page.$eval('#stopped', (b) => b.hidden), true);
      assert.match(await page.$eval('#status', (e) => e.textContent), /^Playing the demo\.$/);
      const pc = await page.evaluate(() => window.kestrixPage.pc());
      assert.ok(pc >= 0x8000 && pc < 0xc000, `the demo's code runs (PC ${pc.toString(16)})`);
    });
  });

  test('the Demo control plays the demo from power-on after a cartridge', limit, async () => {
    const lbl = path.join(h.buildDir, 'tests', 'roms', 'web_fullsize.lbl');
    const title = h.headlessPicture(101);
    await withPage('?cart=test-roms/web_fullsize.bin', async (page) => {
      await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, h.label(lbl, 'done'));
      await (await h.control(page, 'Demo')).click();
      await more(page, 120);
      assert.equal((await h.state(page)).cartridge, 'the demo');
      const diff = h.differences(await h.canvasPixels(page), title);
      assert.equal(diff.count, 0, `the demo's title (${diff.count} pixels differ in ${diff.box})`);
    });
  });

  test('a 32 KB test cartridge opened by the file input reaches its verdict', limit, async () => {
    const rom = path.join(h.buildDir, 'tests', 'roms', 'web_fullsize.bin');
    const lbl = path.join(h.buildDir, 'tests', 'roms', 'web_fullsize.lbl');
    const done = h.label(lbl, 'done');
    const result = h.label(lbl, 'result');
    assert.equal(fs.statSync(rom).size, 32768);
    await withPage('', async (page) => {
      await h.waitFrames(page, 10);
      const input = await page.$('#cartridge');
      await input.uploadFile(rom);
      await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, done);
      assert.equal(await peek(page, result), 0, 'the verdict');
      const s = await h.state(page);
      assert.equal(s.cartridge, 'web_fullsize.bin');
      assert.equal(await page.$eval('#message', (m) => m.hidden), true, 'no message');
      assert.match(await page.$eval('#status', (m) => m.textContent), /web_fullsize\.bin/);
    });
  });

  test('?cart=URL plays the cartridge at the address; one that cannot be fetched says so', limit, async () => {
    const lbl = path.join(h.buildDir, 'tests', 'roms', 'web_fullsize.lbl');
    await withPage('?cart=test-roms/web_fullsize.bin', async (page) => {
      await page.waitForFunction((pc) => window.kestrixPage.pc() === pc, { timeout: 30000, polling: 20 }, h.label(lbl, 'done'));
      assert.equal(await peek(page, h.label(lbl, 'result')), 0, 'the verdict');
      assert.equal((await h.state(page)).cartridge, 'web_fullsize.bin');
    });
    await withPage('?cart=test-roms/no-such.bin', async (page) => {
      await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
      const text = await page.$eval('#message', (m) => m.textContent);
      assert.match(text, /Cannot fetch “no-such\.bin”: the server answered 404\. The demo keeps running\./);
      await more(page, 10);
      assert.equal((await h.state(page)).cartridge, 'the demo');
    });
  });

  // Files that cannot be a cartridge, each opened one way; the message names the file and why.
  const refused = [
    { name: 'empty.rom', size: 0, how: 'input', says: /empty/ },
    { name: 'big.rom', size: 32769, how: 'input', says: /32,769 bytes, more than the 32,768 bytes/ },
    { name: 'dropped-empty.rom', size: 0, how: 'drop', says: /empty/ },
    { name: 'huge.rom', size: 1 << 20, how: 'drop', says: /1,048,576 bytes/ },
  ];
  test('an empty or oversized file shows a message and the demo keeps running', limit, async () => {
    fs.mkdirSync(h.outDir, { recursive: true });
    await withPage('', async (page) => {
      await h.waitFrames(page, 120);
      const demoPc = () => page.evaluate(() => window.kestrixPage.pc());
      for (const r of refused) {
        const file = path.join(h.outDir, r.name);
        fs.writeFileSync(file, Buffer.alloc(r.size, 0xea));
        if (r.how === 'input') await (await page.$('#cartridge')).uploadFile(file);
        else await dropFile(page, r.name, r.size);
        await page.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 10000 });
        const text = await page.$eval('#message', (m) => m.textContent);
        assert.match(text, r.says, `${r.name}: ${text}`);
        assert.ok(text.includes(r.name), `the message names ${r.name}`);
        assert.match(text, /The demo keeps running/);
        assert.equal((await h.state(page)).cartridge, 'the demo');
        await more(page, 10);
        const pc = await demoPc();
        assert.ok(pc >= 0x8000 && pc < 0xc000, `${r.name}: the demo's code runs (PC ${pc.toString(16)})`);
        await page.evaluate(() => {
          document.getElementById('message').hidden = true;
        });
      }
    });
  });
});

// Drops a file of the given size on the page, as a person dragging it from a file manager.
function dropFile(page, name, size) {
  return page.evaluate(
    (n, k) => {
      const t = new DataTransfer();
      t.items.add(new File([new Uint8Array(k).fill(0xea)], n));
      const target = document.getElementById('screen');
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: t, bubbles: true, cancelable: true }));
      }
    },
    name,
    size,
  );
}

describe('real time', () => {
  // The page makes a frame for every 20 ms of its own clock. A frame is dropped only after the
  // browser left the page without a callback for longer than the catch-up allows (100 ms), which
  // on a loaded machine says nothing of the page: such a window is measured again.
  test('50 frames per second with no dropped frames over 10 s', limit, async () => {
    await withPage('', async (page) => {
      await h.waitFrames(page, 25);
      let last;
      for (let attempt = 0; attempt < 3; attempt++) {
        const a = await page.evaluate(() => ({ t: performance.now(), ...window.kestrixPage, dropped: window.kestrixPage.dropped }));
        await page.evaluate(() => {
          window.kestrixPage.longestGap = 0;
        });
        await new Promise((r) => setTimeout(r, 10000));
        const b = await page.evaluate(() => ({ t: performance.now(), ...window.kestrixPage, dropped: window.kestrixPage.dropped }));
        const seconds = (b.t - a.t) / 1000;
        const made = b.frames - a.frames;
        last = { seconds, made, pictures: b.pictures - a.pictures, dropped: b.dropped - a.dropped, gap: b.longestGap };
        if (last.dropped > 0 && last.gap > 100) continue;
        break;
      }
      assert.equal(last.dropped, 0, `dropped frames: ${JSON.stringify(last)}`);
      // The frames made follow the page's clock to within the frame in progress at each end.
      assert.ok(Math.abs(last.made - last.seconds * 50) <= 2, `made ${last.made} frames in ${last.seconds} s`);
      // Every frame is a new picture; the canvas misses one only where the browser called the
      // page late and two frames were made at once.
      assert.ok(last.pictures >= 0.9 * last.made, `${last.pictures} pictures for ${last.made} frames`);
    });
  });

  // The samples of each frame reach the audio thread in time for the device's next burst: the
  // sound never runs dry while the demo plays. Only a stall of the browser (a wait between two
  // frames longer than the queue's slack) excuses a gap; such a window is measured again.
  test('the sound plays with no gap while the demo plays', limit, async () => {
    await withPage('', async (page) => {
      await page.click('#screen'); // the sound starts, as for a player
      await page.waitForFunction(() => window.kestrixPage.audio.state === 'running', { timeout: 10000 });
      await page.keyboard.press('6');
      await new Promise((r) => setTimeout(r, 1000));
      let last;
      for (let attempt = 0; attempt < 3; attempt++) {
        const a = await page.evaluate(() => {
          window.kestrixPage.longestGap = 0;
          return { gaps: window.kestrixPage.audio.gaps, made: window.kestrixPage.audio.made };
        });
        await new Promise((r) => setTimeout(r, 5000));
        const b = await page.evaluate(() => ({ ...window.kestrixPage.audio, longest: window.kestrixPage.longestGap }));
        last = { gaps: b.gaps - a.gaps, samples: b.made - a.made, longestWait: b.longest, state: b.state };
        if (last.gaps > 0 && last.longestWait > 40) continue;
        break;
      }
      assert.ok(last.samples > 4 * 0.9 * (await page.evaluate(() => window.kestrixPage.audio.rate)), `samples made: ${JSON.stringify(last)}`);
      assert.equal(last.gaps, 0, `the sound ran dry: ${JSON.stringify(last)}`);
    });
  });
});
