// The page's controls in a real browser: pause and resume, the pause while the tab is hidden,
// Reset, and the scale buttons.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as h from './harness.js';

const limit = { timeout: 120000 };
const { withPage } = h.useBrowser();

const frames = async (page) => (await h.state(page)).frames;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Tells the page its tab was hidden or shown again, as the browser does.
function setHidden(page, hidden) {
  return page.evaluate((v) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => v });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
}

// Each way of pausing: the machine makes no frame while paused, and afterwards runs on without
// making up (or dropping) the frames of the pause.
const pauses = [
  {
    what: 'the Pause button',
    pause: (page) => page.click('#pause'),
    resume: (page) => page.click('#pause'),
    label: 'Resume',
  },
  {
    what: 'a hidden tab',
    pause: (page) => setHidden(page, true),
    resume: (page) => setHidden(page, false),
    label: 'Pause',
  },
];
for (const p of pauses) {
  test(`${p.what} pauses the machine and it goes on afterwards`, limit, async () => {
    await withPage('', async (page) => {
      await h.waitFrames(page, 20);
      await p.pause(page);
      const at = await frames(page);
      assert.equal((await h.state(page)).paused, true);
      assert.equal(await page.$eval('#pause', (b) => b.textContent), p.label);
      assert.equal(await page.$eval('#overlay', (o) => !o.hidden && o.textContent), 'Paused');
      await sleep(500);
      assert.equal(await frames(page), at, 'no frame while paused');
      await p.resume(page);
      await h.waitFrames(page, at + 25);
      const s = await h.state(page);
      assert.equal(s.paused, false);
      assert.equal(s.dropped, 0, 'the pause is not a stall');
      assert.ok(s.frames < at + 40, `no catching up on the pause (${s.frames - at} frames)`);
      assert.equal(await page.$eval('#overlay', (o) => o.hidden), true);
    });
  });
}

test('Reset starts the cartridge again from power-on', limit, async () => {
  const title = h.headlessPicture(101);
  await withPage('', async (page) => {
    await h.waitFrames(page, 40);
    await page.keyboard.press('4'); // the bitmap page, drawn as one watches
    await h.more(page, 30);
    assert.ok(h.differences(await h.canvasPixels(page), title).count > 0, 'away from the title');
    await page.click('#reset');
    await h.more(page, 120);
    const diff = h.differences(await h.canvasPixels(page), title);
    assert.equal(diff.count, 0, `the title again (${diff.count} pixels differ in ${diff.box})`);
  });
});

test('the scale buttons size the screen in whole pixels per console pixel', limit, async () => {
  await withPage('', async (page) => {
    await page.setViewport({ width: 1300, height: 1100, deviceScaleFactor: 1 });
    const size = async (scale) => {
      await page.click(`[data-scale="${scale}"]`);
      return page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
    };
    assert.deepEqual(await size('1'), [512, 420]);
    assert.deepEqual(await size('2'), [1024, 840]);
    const [w, hgt] = await size('fit');
    assert.ok(w % 256 === 0 && hgt % 210 === 0 && w / 256 === hgt / 210, `fit is ${w} x ${hgt}`);
    assert.ok(w >= 512, 'fit fills the room it has');
    assert.equal(await page.$eval('[data-scale="fit"]', (b) => b.getAttribute('aria-checked')), 'true');
  });
});
